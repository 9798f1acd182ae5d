// The module under Node against the native tools: the live path the worklet runs (keys, ticks
// on sample positions) renders each demo tune sample for sample as tuneblk render writes it, and
// the page's WAV, VGM and info are tuneblk render's, export's and info's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { PlayerApi, SPACE_KEY, samplesForSeconds } from '../page/player_api.js';
import { nativeDir, webDir, wavSamples } from './harness.js';

const require = createRequire(import.meta.url);
const createPlayerModule = require(path.join(webDir(), 'cmake', 'player_node.cjs'));
const tuneblk = path.join(nativeDir(), 'tools', 'tuneblk', 'tuneblk');
const demoDir = path.join(nativeDir(), 'examples', 'demo');
const demo = new Uint8Array(readFileSync(path.join(demoDir, 'DEMO.BLK')));
const work = mkdtempSync(path.join(tmpdir(), 'tuneblk-web-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// tuneblk with the block named DEMO.BLK as the page names it; its output file's bytes.
function native(args, out) {
  execFileSync(tuneblk, args, { cwd: demoDir, stdio: ['ignore', 'pipe', 'pipe'] });
  return readFileSync(out);
}

function nativeInfo(file, cwd) {
  try {
    return JSON.parse(execFileSync(tuneblk, ['info', '--json', file], { cwd, encoding: 'utf8' }));
  } catch (e) {
    return JSON.parse(e.stdout);  // exit code 2 for a block with errors, the report all the same
  }
}

async function player(bytes = demo, name = 'DEMO.BLK') {
  const api = new PlayerApi(await createPlayerModule());
  api.load(bytes, name);
  return api;
}

// n frames of the live output in the worklet's 128-frame quanta.
function live(api, n) {
  const out = new Int16Array(n);
  for (let at = 0; at < n; at += 128) out.set(api.render(Math.min(128, n - at)), at);
  return out;
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

const info = nativeInfo('DEMO.BLK', demoDir);

test('the demo has tunes to compare', () => {
  assert.ok(info.count >= 5, `demo holds ${info.count} tunes`);
});

for (const t of info.tunes) {
  test(`tune ${t.tune}: started by its key, the live output is tuneblk render's, sample for sample`, async () => {
    const out = path.join(work, `tune${t.tune}.wav`);
    const expected = wavSamples(native(['render', 'DEMO.BLK', '--tune', String(t.tune), '-o', out], out));
    const api = await player();
    const key = t.tune < 9 ? 0x31 + t.tune : 0x58 + t.tune;
    assert.equal(api.key(key), t.tune);
    assert.deepEqual(api.playing(), [t.tune]);
    const got = live(api, expected.length);
    assert.equal(firstDifference(got, expected), -1, 'first differing sample');
  });

  test(`tune ${t.tune}: the page's WAV and VGM are tuneblk render's and export's, byte for byte`, async () => {
    const wav = path.join(work, `file${t.tune}.wav`);
    const vgm = path.join(work, `file${t.tune}.vgm`);
    const api = await player();
    assert.deepEqual(Buffer.from(api.renderWav(t.tune)), native(['render', 'DEMO.BLK', '--tune', String(t.tune), '-o', wav], wav));
    assert.deepEqual(Buffer.from(api.exportVgm(t.tune)), native(['export', 'DEMO.BLK', '--tune', String(t.tune), '-o', vgm], vgm));
  });
}

test('a shifted key starts a tune repeating: the live output is render of it repeating, cut at --seconds', async () => {
  const tune = info.count - 1;  // the demo's loop
  const seconds = 2 * info.tunes[tune].duration_seconds + 1;
  const out = path.join(work, 'repeat.wav');
  const expected = wavSamples(native(['render', 'DEMO.BLK', '--tune', `0x${(0x80 | tune).toString(16)}`, '--loops', '1000', '--seconds', String(seconds), '-o', out], out));
  assert.equal(expected.length, samplesForSeconds(seconds));
  const api = await player();
  // A to Z repeat tunes 9 to 34; the shifted digits (as the tester's keyboard sends them) 0 to 8.
  const shifted = [0x21, 0x22, 0x9c, 0x24, 0x25, 0x5e, 0x26, 0x2a, 0x28];
  assert.equal(api.tuneForKey(0x41), 0x89);
  assert.equal(api.key(shifted[tune]), 0x80 | tune);
  assert.equal(firstDifference(live(api, expected.length), expected), -1);
  assert.deepEqual(api.playing(), [tune]);
  assert.equal(api.key(0x20), SPACE_KEY);
  assert.deepEqual(api.playing(), []);
});

test('tunes play together in the driver\'s slots, and keys outside the map start nothing', async () => {
  const api = await player();
  for (const k of '12345') api.key(k.charCodeAt(0));
  assert.deepEqual(api.playing(), [0, 1, 2, 3, 4]);
  live(api, 49716);
  api.stop(2);
  assert.deepEqual(api.playing(), [0, 1, 3, 4]);
  assert.equal(api.key('#'.charCodeAt(0)), -1);
  assert.equal(api.key('0'.charCodeAt(0)), -1);
  // A key past the block's tunes: nothing starts, and the reason is tuneblk's.
  assert.equal(api.key('b'.charCodeAt(0)), 10);
  assert.equal(api.error(), `DEMO.BLK: tune 10: out of range (the block holds ${info.count} tunes)`);
  api.stopAll();
  assert.deepEqual(api.playing(), []);
});

test('the nine slots: with nine tunes playing a tenth does not start, and says so', async () => {
  const midi = path.join(demoDir, 'midi');
  // The demo's smallest piece ten times over still fits in a block.
  const smallest = readdirSync(midi).filter((f) => f.endsWith('.mid'))
    .map((f) => path.join(midi, f)).sort((a, b) => statSync(a).size - statSync(b).size)[0];
  const ten = Array(10).fill(smallest);
  const bank = path.join(midi, 'bank');
  const block = path.join(work, 'TEN.BLK');
  execFileSync(tuneblk, ['build', '--quiet', ...(existsSync(bank) ? ['--bank', bank] : []), '-o', block, ...ten]);
  const api = await player(new Uint8Array(readFileSync(block)), 'TEN.BLK');
  for (const k of '123456789') api.key(k.charCodeAt(0));
  assert.deepEqual(api.playing(), [0, 1, 2, 3, 4, 5, 6, 7, 8]);
  assert.equal(api.key('a'.charCodeAt(0)), 9);
  assert.deepEqual(api.playing(), [0, 1, 2, 3, 4, 5, 6, 7, 8]);
  assert.match(api.error(), /^TEN\.BLK: tune 9: the driver refused to start it/);
  // A key of a tune that plays restarts it in its slot, as the tester's stop-then-start does.
  api.key('5'.charCodeAt(0));
  assert.deepEqual(api.playing(), [0, 1, 2, 3, 4, 5, 6, 7, 8]);
  api.stop(0);
  assert.equal(api.key('a'.charCodeAt(0)), 9);
  assert.deepEqual(api.playing(), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
});

test('info is tuneblk info --json, for the demo and for bad blocks', async () => {
  assert.deepEqual((await player()).info(), info);
  const cases = {
    'bad-header.blk': Uint8Array.from([1, 0, 4, 0, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58]),
    'no-tunes.blk': Uint8Array.from([0, 0, 0, 0]),
    'cut.blk': Uint8Array.from([...demo.subarray(0, 900)]),
  };
  for (const [name, bytes] of Object.entries(cases)) {
    writeFileSync(path.join(work, name), bytes);
    const api = await player(bytes, name);
    const expected = nativeInfo(name, work);
    assert.deepEqual(api.info(), expected, name);
    const text = api.infoText();
    for (const e of expected.errors) assert.ok(text.includes(`  error: ${e}`), `${name}: ${e}`);
  }
  const api = await player(cases['no-tunes.blk'], 'no-tunes.blk');
  assert.equal(api.start(0), false);
  assert.equal(api.error(), 'no-tunes.blk: holds no tunes (its count is 0)');
  assert.equal(api.renderWav(0), null);
  assert.equal(live(api, 1000).every((s) => s === 0), true);
});
