// The web player's figures (printed, not asserted): the audio worklet's share of the audio
// thread with nine busy tunes, against the native render of the same tunes in the same run; how
// soon the page is ready served locally; the page's size compressed; what a key press waits for.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, statSync, rmSync } from 'node:fs';
import { gzipSync, brotliCompressSync, constants } from 'node:zlib';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { PlayerApi, CHIP_RATE, PIT_HZ, PIT_PER_TICK } from '../page/player_api.js';
import { serve, launch, openPage, renderInPage, nativeDir, webDir } from './harness.js';

const SECONDS = 20;
const frames = SECONDS * CHIP_RATE;
const tuneblk = path.join(nativeDir(), 'tools', 'tuneblk', 'tuneblk');
const work = mkdtempSync(path.join(tmpdir(), 'tuneblk-figures-'));

// Nine busy tunes, repeating, in one block: the demo's two smallest pieces by turns (all five
// would not fit nine times in 64 KB).
const midi = path.join(nativeDir(), 'examples', 'demo', 'midi');
const pieces = readdirSync(midi).filter((f) => f.endsWith('.mid')).map((f) => path.join(midi, f))
  .sort((a, b) => statSync(a).size - statSync(b).size);
const nine = Array.from({ length: 9 }, (_, i) => pieces[i % Math.min(2, pieces.length)]);
const ninePath = path.join(work, 'NINE.BLK');
const bank = path.join(midi, 'bank');
execFileSync(tuneblk, ['build', '--quiet', ...(existsSync(bank) ? ['--bank', bank] : []), '-o', ninePath, ...nine]);
const block = readFileSync(ninePath);
const tunes = Array.from({ length: 9 }, (_, i) => 0x80 | i);

// The baseline: one tune, repeating, rendered natively (tuneblk render, process start-up
// included) and by the module under Node in the worklet's 128-frame quanta.
let t0 = performance.now();
execFileSync(tuneblk, ['render', ninePath, '--tune', '0x80', '--loops', '1000', '--seconds', String(SECONDS), '-o', path.join(work, 'one.wav')]);
const nativeMs = performance.now() - t0;

const require = createRequire(import.meta.url);
const api = new PlayerApi(await require(path.join(webDir(), 'cmake', 'player_node.cjs'))());
function moduleMs(starts) {
  api.load(block, 'NINE.BLK');
  for (const t of starts) api.start(t);
  const begin = performance.now();
  for (let at = 0; at < frames; at += 128) api.render(128);
  return performance.now() - begin;
}
// Key to sound inside the module: a key between quanta at frames spread over a tick, and the
// first sample of the demo's first tune that is not silence.
const demo = readFileSync(path.join(nativeDir(), 'examples', 'demo', 'DEMO.BLK'));
const waits = [];
for (let quanta = 40; quanta < 48; ++quanta) {
  api.load(demo, 'DEMO.BLK');
  for (let q = 0; q < quanta; ++q) api.render(128);
  api.key(0x31);
  let heard = -1;
  for (let at = 0; heard < 0 && at < 4 * CHIP_RATE; at += 128) {
    const i = api.render(128).findIndex((v) => Math.abs(v) > 4);
    if (i >= 0) heard = at + i;
  }
  waits.push((1000 * heard) / CHIP_RATE);
}
const oneMs = moduleMs([0x80]);
const nodeMs = moduleMs(tunes);
const playing = api.playing().length;

// Building a three-minute MIDI file: native tuneblk build (best of three, start-up included),
// the module under Node, and the page (a file dropped on it; the worker builds it while the
// page's longest pause between animation frames is timed).
const songPath = ['/usr/share/games/simutrans/music/12-Steamin-across-the-prairies.mid',
  path.join(midi, readdirSync(midi).filter((f) => f.endsWith('.mid')).sort()[3])].find(existsSync);
const song = readFileSync(songPath);
let buildNativeMs = Infinity;
for (let i = 0; i < 3; ++i) {
  t0 = performance.now();
  execFileSync(tuneblk, ['build', '--quiet', '-o', path.join(work, 'SONG.BLK'), songPath]);
  buildNativeMs = Math.min(buildNativeMs, performance.now() - t0);
}
const songSeconds = JSON.parse(execFileSync(tuneblk, ['info', '--json', path.join(work, 'SONG.BLK')], { encoding: 'utf8' }))
  .tunes[0].duration_seconds;
api.buildClear();
api.buildAdd('midi', song, path.basename(songPath));
t0 = performance.now();
api.build({ output: 'SONG.BLK' });
const buildNodeMs = performance.now() - t0;

// A save of an hour (a repeating tune, cut at the hour as render cuts it) in pieces: the time,
// and the memory the module and Node hold meanwhile beside the file's own bytes.
api.load(demo, 'DEMO.BLK');
let wavBytes = 0;
let peakRss = 0;
const rssBefore = process.memoryUsage().rss;
t0 = performance.now();
api.renderWav(0x84, 1000, 3600, (piece) => {
  wavBytes += piece.length;
  peakRss = Math.max(peakRss, process.memoryUsage().rss);
});
const hourMs = performance.now() - t0;
const moduleHeap = api.m.HEAPU8.length;
t0 = performance.now();
execFileSync(tuneblk, ['render', path.join(nativeDir(), 'examples', 'demo', 'DEMO.BLK'), '--tune', '0x84', '--loops', '1000', '--seconds', '3600',
  '-o', path.join(work, 'hour.wav')], { stdio: 'ignore' });
const hourNativeMs = performance.now() - t0;
rmSync(path.join(work, 'hour.wav'));

const { server, url } = await serve(webDir());
const { browser, close } = await launch();
let offlineMs;
let readyMs;
let latency;
let pageBuild;
try {
  const { page } = await openPage(browser, url);
  readyMs = await page.evaluate(() => window.tuneblkReadyMs);
  ({ ms: offlineMs } = await renderInPage(page, block, 'NINE.BLK', tunes, frames));
  await page.keyboard.press('1');
  await page.waitForFunction(() => window.tuneblkAudio(), { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 1500));  // the output latency is known once the device runs
  latency = await page.evaluate(() => window.tuneblkAudio());
  // A fresh page, timed from navigation to ready.
  const fresh = await browser.newPage();
  await fresh.goto(url);
  await fresh.waitForSelector('body[data-ready="yes"]');
  readyMs = Math.max(readyMs, await fresh.evaluate(() => window.tuneblkReadyMs));
  await fresh.evaluate(() => {
    window.longestFrameGap = 0;
    let last = performance.now();
    const frame = (now) => {
      window.longestFrameGap = Math.max(window.longestFrameGap, now - last);
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const dropAt = Date.now();
  await fresh.evaluate((name, bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, path.basename(songPath), Array.from(song));
  await fresh.waitForFunction(() => /^Built /.test(document.querySelector('#status').textContent), { timeout: 60000 });
  pageBuild = {
    listedMs: Date.now() - dropAt,
    workerMs: await fresh.evaluate(() => Number(/in ([\d.]+) s/.exec(document.querySelector('#status').textContent)[1]) * 1000),
    gapMs: await fresh.evaluate(() => window.longestFrameGap),
  };
} finally {
  await close();
  server.close();
}

let raw = 0, gz = 0, br = 0;
for (const f of readdirSync(webDir())) {
  const full = path.join(webDir(), f);
  if (!statSync(full).isFile() || f.endsWith('.png')) continue;
  const data = readFileSync(full);
  raw += data.length;
  gz += gzipSync(data, { level: 9 }).length;
  br += brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}

const audioMs = SECONDS * 1000;
const pct = (ms) => `${((100 * ms) / audioMs).toFixed(2)}%`;
const tickMs = (1000 * PIT_PER_TICK) / PIT_HZ;
const quantumMs = (1000 * 128) / CHIP_RATE;
console.log(`nine busy tunes (${playing} playing), ${SECONDS} s of audio:`);
console.log(`  one tune, native tuneblk render: ${nativeMs.toFixed(0)} ms (${pct(nativeMs)} of real time, start-up included)`);
console.log(`  one tune, the module under Node in 128-frame quanta: ${oneMs.toFixed(0)} ms (${pct(oneMs)}; ${(oneMs / nativeMs).toFixed(2)}x native)`);
console.log(`  nine at once, the module under Node: ${nodeMs.toFixed(0)} ms (${pct(nodeMs)}; ${(nodeMs / nativeMs).toFixed(2)}x native one tune)`);
console.log(`  the page's worklet in Chromium (OfflineAudioContext): ${offlineMs.toFixed(0)} ms (${pct(offlineMs)} of the audio thread)`);
console.log(`page ready (module compiled, worker up, demo listed), served locally: ${readyMs.toFixed(0)} ms`);
console.log(`page and module: ${(raw / 1024).toFixed(0)} KB, ${(gz / 1024).toFixed(0)} KB gzip -9, ${(br / 1024).toFixed(0)} KB brotli`);
console.log(`key to sound: at most one tick (${tickMs.toFixed(1)} ms) + one quantum (${quantumMs.toFixed(2)} ms) + outputLatency ` +
  `(${(latency.outputLatency * 1000).toFixed(1)} ms here; baseLatency ${(latency.baseLatency * 1000).toFixed(1)} ms) = ` +
  `${(tickMs + quantumMs + latency.outputLatency * 1000).toFixed(1)} ms`);
console.log(`  in the module, key to the first sound of tune 0 (its first note's attack included): ` +
  `${Math.min(...waits).toFixed(1)}-${Math.max(...waits).toFixed(1)} ms after the key (taken between two quanta)`);
console.log(`building ${path.basename(songPath)} (${songSeconds.toFixed(0)} s of music, ${(song.length / 1024).toFixed(0)} KB):`);
console.log(`  native tuneblk build: ${buildNativeMs.toFixed(0)} ms (best of three, start-up included)`);
console.log(`  the module under Node: ${buildNodeMs.toFixed(0)} ms (${(buildNodeMs / buildNativeMs).toFixed(2)}x native)`);
console.log(`  the page's worker: ${pageBuild.workerMs.toFixed(0)} ms (${(pageBuild.workerMs / buildNativeMs).toFixed(2)}x native); ` +
  `dropped to listed ${pageBuild.listedMs} ms; the page's longest pause between frames meanwhile ${pageBuild.gapMs.toFixed(0)} ms`);
console.log(`an hour's WAV in pieces (${(wavBytes / 2 ** 20).toFixed(0)} MB of samples): ${(hourMs / 1000).toFixed(1)} s ` +
  `(${(hourMs / hourNativeMs).toFixed(2)}x native tuneblk render's ${(hourNativeMs / 1000).toFixed(1)} s); ` +
  `the module's memory ${(moduleHeap / 2 ** 20).toFixed(0)} MB, Node's RSS ${((peakRss - rssBefore) / 2 ** 20).toFixed(1)} MB above its start`);
rmSync(work, { recursive: true, force: true });
