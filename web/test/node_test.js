// The module under Node against the native tools: the live path the worklet runs (keys, ticks
// on sample positions) renders each demo tune sample for sample as tuneblk render writes it, and
// the page's WAV, VGM and info are tuneblk render's, export's and info's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { PlayerApi, SPACE_KEY, samplesForSeconds } from '../page/player_api.js';
import { nativeDir, webDir, wavSamples, assertSameWav } from './harness.js';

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

  test(`tune ${t.tune}: the page's WAV is tuneblk render's (samples, format and name) and its VGM export's, byte for byte`, async () => {
    const wav = path.join(work, `file${t.tune}.wav`);
    const vgm = path.join(work, `file${t.tune}.vgm`);
    const api = await player();
    assertSameWav(assert, api.renderWav(t.tune), native(['render', 'DEMO.BLK', '--tune', String(t.tune), '-o', wav], wav));
    assert.deepEqual(Buffer.from(api.exportVgm(t.tune)), native(['export', 'DEMO.BLK', '--tune', String(t.tune), '-o', vgm], vgm));
  });
}

test('DC block: the page\'s WAV is tuneblk render --dc-block\'s, and the live output loses its DC', async () => {
  const tune = 2;
  const out = path.join(work, 'dc.wav');
  const expected = native(['render', 'DEMO.BLK', '--tune', String(tune), '--dc-block', '-o', out], out);
  const api = await player();
  api.setDcBlock(true);
  assertSameWav(assert, api.renderWav(tune), expected);
  api.setDcBlock(false);
  assert.notDeepEqual(wavSamples(Buffer.from(api.renderWav(tune))), wavSamples(expected));
  // Live: ten seconds of the tune started by its key, its mean with and without the blocker.
  const mean = async (on) => {
    const p = await player();
    p.setDcBlock(on);
    assert.equal(p.key(0x31 + tune), tune);
    const got = live(p, 10 * 49716);
    return got.reduce((a, v) => a + v, 0) / got.length;
  };
  const plain = await mean(false);
  const blocked = await mean(true);
  assert.ok(Math.abs(blocked) < Math.max(Math.abs(plain) / 4, 1), `mean ${plain} -> ${blocked}`);
});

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

// tuneblk with its standard error: { status, stderr }.
function nativeRun(args, cwd = work) {
  const r = spawnSync(tuneblk, args, { cwd, encoding: 'utf8' });
  return { status: r.status, stderr: r.stderr };
}

// The module's builder over files by path (each named as given), with the bank's files.
async function moduleBuild(midiPaths, bankFiles, options) {
  const api = await player();
  api.buildClear();
  for (const p of midiPaths) api.buildAdd('midi', new Uint8Array(readFileSync(p)), path.basename(p));
  for (const [kind, p] of bankFiles) api.buildAdd(kind, new Uint8Array(readFileSync(p)), path.basename(p));
  return api.build(options);
}

const realMidi = [
  '/usr/share/games/simutrans/music/20-Last-Trip.mid',
  '/usr/share/games/openttd/baseset/openmsx/boogi_marabi_redfarn.mid',
].filter(existsSync);
const doomWad = '/usr/share/games/doom/freedoom2.wad';

test('the builder makes the block tuneblk build makes, byte for byte, and its report in the same words', async () => {
  const midi = path.join(demoDir, 'midi');
  const pieces = readdirSync(midi).filter((f) => f.endsWith('.mid')).sort().map((f) => path.join(midi, f));
  const sbi = readdirSync(path.join(midi, 'bank')).map((f) => ['sbi', path.join(midi, 'bank', f)]);
  const cases = [
    { name: 'the demo with its SBI bank', midi: pieces, bank: sbi, args: ['--bank', path.join(midi, 'bank')], options: {} },
    ...realMidi.map((p) => ({ name: path.basename(p), midi: [p], bank: [], args: [], options: {} })),
    ...realMidi.slice(0, 1).map((p) => ({ name: `${path.basename(p)} melodic, fit end`, midi: [p], bank: [],
      args: ['--mode', 'melodic', '--fit', 'end'], options: { mode: 'melodic', fit: ['end'] } })),
    ...(existsSync(doomWad) && realMidi.length ? [{ name: 'with a WAD bank', midi: realMidi.slice(0, 1), bank: [['bank', doomWad]],
      args: ['--bank', doomWad], options: {} }] : []),
  ];
  for (const c of cases) {
    const out = path.join(work, 'BUILT.BLK');
    // Inputs named as the page names them: run beside them.
    const dir = path.dirname(c.midi[0]);
    const r = nativeRun(['build', ...c.args, '-o', out, ...c.midi.map((p) => path.relative(dir, p))], dir);
    assert.equal(r.status, 0, `${c.name}: ${r.stderr}`);
    const got = await moduleBuild(c.midi, c.bank, { ...c.options, output: out });
    assert.equal(got.ok, true, `${c.name}: ${got.error}`);
    assert.deepEqual(Buffer.from(got.block), readFileSync(out), c.name);
    assert.equal(got.report.join('\n') + '\n', r.stderr, c.name);
  }
});

test('the builder fails in tuneblk build\'s words: a file of another kind, a bad bank, a block that does not fit', async () => {
  const wav = path.join(work, 'sound.wav');
  writeFileSync(wav, native(['render', 'DEMO.BLK', '--tune', '4', '--seconds', '0.1', '-o', wav], wav));
  const notBank = path.join(work, 'notbank.op2');
  writeFileSync(notBank, Buffer.from('#OPL_II#short'));
  const midi = path.join(demoDir, 'midi');
  const big = readdirSync(midi).filter((f) => f.endsWith('.mid')).map((f) => path.join(midi, f));
  const cases = [
    { midi: [wav], bank: [], args: [] },
    { midi: [big[0]], bank: [['bank', notBank]], args: ['--bank', 'notbank.op2'] },
    { midi: [...big, ...big, ...big], bank: [], args: ['--fit', 'none'], options: { fit: ['none'] } },
  ];
  for (const c of cases) {
    for (const p of c.midi) if (path.dirname(p) !== work) writeFileSync(path.join(work, path.basename(p)), readFileSync(p));
    const r = nativeRun(['build', ...c.args, '-o', 'OUT.BLK', ...c.midi.map((p) => path.basename(p))]);
    assert.equal(r.status, 2, r.stderr);
    const got = await moduleBuild(c.midi, c.bank, { ...c.options, output: 'OUT.BLK' });
    assert.equal(got.ok, false);
    const lines = [...got.notes, got.error].map((l) => `tuneblk: build: ${l}`);
    assert.equal(lines.join('\n') + '\n', r.stderr);
  }
});

test('every file kind is named as tuneblk info names it', async () => {
  const api = await player();
  const files = {
    'song.mid': readFileSync(path.join(demoDir, 'midi', readdirSync(path.join(demoDir, 'midi')).find((f) => f.endsWith('.mid')))),
    'tune.vgm': native(['export', 'DEMO.BLK', '--tune', '4', '-o', path.join(work, 'k.vgm')], path.join(work, 'k.vgm')),
    'tune.dro': native(['export', 'DEMO.BLK', '--tune', '4', '-o', path.join(work, 'k.dro')], path.join(work, 'k.dro')),
    ...(existsSync(doomWad) ? { 'doom.wad': readFileSync(doomWad) } : {}),
  };
  for (const [name, bytes] of Object.entries(files)) {
    writeFileSync(path.join(work, name), bytes);
    const r = nativeRun(['info', name]);
    assert.equal(r.status, 2);
    assert.equal(`tuneblk: info: ${api.identify(new Uint8Array(bytes), name).message}\n`, r.stderr, name);
  }
  assert.deepEqual(api.identify(demo, 'DEMO.BLK'), { kind: 'block', message: '' });
  assert.equal(api.identify(new Uint8Array(files['song.mid']), 'song.mid').kind, 'midi');
  assert.equal(api.identify(new Uint8Array(files['tune.vgm']), 'tune.vgm').kind, 'other');
});

test('saves fail and warn in tuneblk\'s words; a WAV comes in pieces of at most a megabyte', async () => {
  // A tune whose only track has no end: it reads past the end of the file.
  const track = [0x00, 0x90, 0x3c, 0x40, 0x60, 0x80, 0x3c, 0x40];
  const smf = [...Buffer.from('MThd'), 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, ...Buffer.from('MTrk'), 0, 0, 0, track.length, ...track];
  const runaway = Uint8Array.from([1, 0, 4, 0, ...smf]);
  writeFileSync(path.join(work, 'runaway.blk'), runaway);
  const api = await player(runaway, 'runaway.blk');
  const saves = [['render', 'wav', () => api.renderWav(0)], ['export', 'vgm', () => api.exportVgm(0)],
    ['export', 'dro', () => api.exportDro(0)]];
  for (const [cmd, ext, save] of saves) {
    const r = nativeRun([cmd, 'runaway.blk', '--tune', '0', '-o', `out.${ext}`]);
    assert.equal(r.status, 2);
    assert.equal(save(), null);
    assert.equal(`tuneblk: ${cmd}: ${api.error()}\n`, r.stderr);
  }
  // Cut at the hour as export cuts it, with its warning.
  const demoApi = await player();
  const tune = info.count - 1;
  const dro = path.join(work, 'hour.dro');
  const r = nativeRun(['export', 'DEMO.BLK', '--tune', `0x${(0x80 | tune).toString(16)}`, '--loops', '1000', '-o', dro], demoDir);
  assert.equal(r.status, 0);
  assert.deepEqual(Buffer.from(demoApi.exportDro(0x80 | tune, 1000)), readFileSync(dro));
  assert.equal(`tuneblk: export: ${demoApi.warning()}\n`, r.stderr);
  demoApi.exportDro(1);
  assert.equal(demoApi.warning(), '');
  const pieces = [];
  const header = demoApi.renderWav(3, 1, 0, (p) => pieces.push(p.length));
  // The header (format, names) ends with the data chunk's id and size; the samples follow it.
  assert.equal(Buffer.from(header).toString('ascii', header.length - 8, header.length - 4), 'data');
  assert.ok(pieces.length > 1 && Math.max(...pieces) <= 1 << 20, `pieces ${pieces}`);
  assert.equal(Buffer.from(header).readUInt32LE(header.length - 4), pieces.reduce((a, b) => a + b, 0));
});

test('a seek replays the tune silently to the place: from there the output is tuneblk render\'s', async () => {
  const out = path.join(work, 'seek.wav');
  const expected = wavSamples(native(['render', 'DEMO.BLK', '--tune', '1', '--seconds', '12', '-o', out], out));
  const api = await player();
  api.key(0x31);
  live(api, 30000);
  const at = 10 * 49716 + 77;
  assert.equal(api.seek(1, at), true);
  assert.deepEqual(api.playing(), [1]);
  assert.equal(api.framesRendered(), at);
  const got = live(api, expected.length - at);
  assert.equal(firstDifference(got, expected.subarray(at)), -1);
  assert.equal(api.seek(40, 0), false);
  assert.match(api.error(), /tune 40: out of range/);
});
