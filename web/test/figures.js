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

const { server, url } = await serve(webDir());
const { browser, close } = await launch();
let offlineMs;
let readyMs;
let latency;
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
rmSync(work, { recursive: true, force: true });
