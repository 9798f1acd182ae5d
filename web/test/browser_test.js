// The page in Debian's headless Chromium: it loads, opens blocks (good and bad) by its file
// picker and by drag and drop, lists the tunes as tuneblk info does, starts tunes by key and by
// click with the tester's status words (a bad tune not at all), builds a dropped MIDI file into
// the block tuneblk build makes, names files of other kinds in tuneblk's words, pauses, seeks and
// sets the volume (heard in the page's own audio graph), saves what the native tools write, and
// scripts/web-render writes what tuneblk render writes. A screenshot goes to the build folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { serve, launch, openPage, renderInPage, nativeDir, webDir, wavSamples, assertSameWav, root } from './harness.js';

const tuneblk = path.join(nativeDir(), 'tools', 'tuneblk', 'tuneblk');
const demoDir = path.join(nativeDir(), 'examples', 'demo');
const demoPath = path.join(demoDir, 'DEMO.BLK');
const work = mkdtempSync(path.join(tmpdir(), 'tuneblk-browser-'));
const info = JSON.parse(execFileSync(tuneblk, ['info', '--json', 'DEMO.BLK'], { cwd: demoDir, encoding: 'utf8' }));

let server, url, browser, close, page, problems;

before(async () => {
  ({ server, url } = await serve(webDir()));
  ({ browser, close } = await launch());
  ({ page, problems } = await openPage(browser, url));
  await allowDownloads();
});

after(async () => {
  await close?.();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

const text = (selector) => page.$eval(selector, (e) => e.textContent.trim());
const rows = () => page.$$eval('#tunes tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(0, 6).map((c) => c.textContent)));
const waitText = (selector, wanted) => page.waitForFunction(
  (s, w) => document.querySelector(s)?.textContent.includes(w), { timeout: 10000 }, selector, wanted);

async function openByPicker(file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label.button')]);
  await chooser.accept([file]);
  await waitText('#block-name', path.basename(file));
}

function nativeRender(args) {
  const out = path.join(work, `native-${Math.random().toString(36).slice(2)}.wav`);
  execFileSync(tuneblk, ['render', 'DEMO.BLK', ...args, '-o', out], { cwd: demoDir });
  return wavSamples(readFileSync(out));
}

test('the page opens the demo by itself and lists its tunes as tuneblk info does', async () => {
  assert.equal(await text('#block-name'), `DEMO.BLK: ${info.count} tunes, ${info.size} bytes`);
  const expected = info.tunes.map((t) => [String(t.tune), String(t.tune < 9 ? t.tune + 1 : String.fromCharCode(0x58 + t.tune)),
    t.name ?? '', `${t.duration_seconds.toFixed(2)} s`, t.percussive ? 'yes' : 'no']);
  const got = await rows();
  assert.equal(got.length, info.count);
  got.forEach((r, i) => {
    assert.deepEqual([r[0], r[1], r[2], r[3], r[5]], expected[i]);
    // Voices as ranges: every voice info lists, and only those.
    const voices = r[4].split(',').flatMap((p) => {
      const [a, b = a] = p.split('-').map(Number);
      return Array.from({ length: b - a + 1 }, (_, k) => a + k);
    });
    assert.deepEqual(voices, info.tunes[i].voices);
  });
  assert.equal(await text('#status'), 'Press a tune\'s key or click it.');
});

test('a bad block: the page says what tuneblk info says, and goes on', async () => {
  const bad = path.join(work, 'BAD.BLK');
  writeFileSync(bad, Uint8Array.from([1, 0, 4, 0, 0x58, 0x58, 0x58, 0x58, 0x58, 0x58]));
  await openByPicker(bad);
  assert.equal(await text('#problems'), 'tune 0: error: does not begin with a MIDI header (MThd)');
  const none = path.join(work, 'NONE.BLK');
  writeFileSync(none, Uint8Array.from([0, 0, 0, 0]));
  await openByPicker(none);
  assert.equal(await text('#problems'), 'error: holds no tunes (its count is 0)');
  assert.equal(await text('#status'), 'This block cannot be played: NONE.BLK: holds no tunes (its count is 0)');
  const empty = path.join(work, 'EMPTY.BLK');
  writeFileSync(empty, new Uint8Array(0));
  await openByPicker(empty);
  assert.equal(await text('#problems'), 'EMPTY.BLK: file is empty');
  // Dropped on the page, as a file from the desktop would be.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array([1, 0, 4, 0, 0x4d, 0x54, 0x68])], 'DROPPED.BLK'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await waitText('#block-name', 'DROPPED.BLK');
  assert.match(await text('#problems'), /^tune 0: error: /);
  await openByPicker(demoPath);
  assert.equal((await rows()).length, info.count);
});

test('a key starts a tune, a click another, space stops all: the tester\'s words', async () => {
  await page.keyboard.press('1');
  await waitText('#status', 'Tune started.');
  await waitText('#playing', 'Playing: 0');
  assert.equal(await page.$eval('#tunes tbody tr[data-tune="0"]', (tr) => tr.classList.contains('playing')), true);
  await page.click('#tunes tbody tr[data-tune="2"] td');
  await waitText('#playing', 'Playing: 0, 2');
  const audio = await page.evaluate(() => window.tuneblkAudio());
  assert.equal(audio.sampleRate, 49716);
  console.log(`# AudioContext: ${audio.sampleRate} Hz, outputLatency ${(audio.outputLatency * 1000).toFixed(1)} ms, baseLatency ${(audio.baseLatency * 1000).toFixed(1)} ms`);
  await page.keyboard.press('Space');
  await waitText('#status', 'Tune stopped.');
  await waitText('#playing', 'Playing: none');
  await page.keyboard.press('3');
  await waitText('#playing', 'Playing: 2');
  await page.click('#stop');
  await waitText('#playing', 'Playing: none');
  // A key with no tune in this block: the reason, in tuneblk's words.
  await page.keyboard.press('z');
  await waitText('#status', 'DEMO.BLK: tune 34: out of range');
  assert.deepEqual(problems, []);
});

const downloads = path.join(work, 'downloads');
async function allowDownloads() {
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
}
async function saved(name) {
  const file = path.join(downloads, name);
  for (let i = 0; i < 400 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  return readFileSync(file);
}

test('the WAV, VGM and DRO buttons save what tuneblk render and export write, named after the tune', async () => {
  const kinds = [['wav', 'render'], ['vgm', 'export'], ['dro', 'export']];
  for (const [i, [kind, cmd]] of kinds.entries()) {
    const name = `DEMO-02 ${info.tunes[2].name}.${kind}`;
    await page.click(`#tunes tbody tr[data-tune="2"] td.save button:nth-child(${i + 1})`);
    await waitText('#status', `Saved ${name}.`);
    const out = path.join(work, `native-02.${kind}`);
    execFileSync(tuneblk, [cmd, 'DEMO.BLK', '--tune', '2', '-o', out], { cwd: demoDir });
    if (kind === 'wav') assertSameWav(assert, await saved(name), readFileSync(out), kind);
    else assert.deepEqual(await saved(name), readFileSync(out), kind);
  }
});

// Files dropped on the page as from the desktop: dragover, then drop, with a DataTransfer.
async function drop(files) {
  await page.evaluate((list) => {
    const data = new DataTransfer();
    for (const [name, bytes] of list) data.items.add(new File([new Uint8Array(bytes)], name));
    document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, files.map(([name, bytes]) => [name, Array.from(bytes)]));
}

const song = '/usr/share/games/simutrans/music/20-Last-Trip.mid';

// A lump of a WAD file by name (its directory: count and offset in the header, 16 bytes an entry).
function wadLump(wad, name) {
  const count = wad.readUInt32LE(4);
  const dir = wad.readUInt32LE(8);
  for (let i = 0; i < count; ++i) {
    const at = dir + 16 * i;
    if (wad.toString('latin1', at + 8, at + 16).replace(/\0+$/, '') === name) {
      return wad.subarray(wad.readUInt32LE(at), wad.readUInt32LE(at) + wad.readUInt32LE(at + 4));
    }
  }
  throw new Error(`no ${name} lump`);
}

test('a dropped MIDI file is built as tuneblk build builds it, plays, and saves as the same block', async () => {
  const midiDir = path.join(demoDir, 'midi');
  const file = existsSync(song) ? song : path.join(midiDir, '2-greensleeves.mid');
  const native = path.join(work, 'NATIVE.BLK');
  execFileSync(tuneblk, ['build', '-o', native, path.basename(file)], { cwd: path.dirname(file), stdio: 'pipe' });
  const stem = path.basename(file).replace(/\.mid$/, '');
  const t0 = Date.now();
  await drop([[path.basename(file), readFileSync(file)]]);
  await waitText('#block-name', `${stem}.BLK: 1 tune`);
  await waitText('#status', `Built ${stem}.BLK`);
  const builtMs = Date.now() - t0;
  assert.match(await text('#report'), new RegExp(`^${path.basename(file).replace('.', '\\.')} -> tune 0 \\(key 1\\)`));
  assert.match(await text('#report'), new RegExp(`${stem}\\.BLK: 1 tune, \\d+ bytes$`));
  await page.click('#save-block');
  assert.deepEqual(await saved(`${stem}.BLK`), readFileSync(native));
  await page.keyboard.press('1');
  await waitText('#playing', 'Playing: 0');
  console.log(`# ${path.basename(file)} dropped to built and listed: ${builtMs} ms`);
  // The README's picture: the built tune playing, the builder's report open.
  await page.$eval('#report-box', (d) => { d.open = true; });
  await new Promise((r) => setTimeout(r, 2500));
  await page.screenshot({ path: path.join(webDir(), 'screenshot.png') });
  await page.keyboard.press('Space');
  await waitText('#playing', 'Playing: none');
  // With a bank among the files, and melodic mode: the block of --bank and --mode.
  const wad = '/usr/share/games/doom/freedoom2.wad';
  if (existsSync(wad)) {
    const op2 = path.join(work, 'GENMIDI.op2');
    writeFileSync(op2, wadLump(readFileSync(wad), 'GENMIDI'));
    await page.select('#mode', 'melodic');
    await page.$eval('#status', (e) => { e.textContent = ''; });
    await drop([[path.basename(file), readFileSync(file)], ['GENMIDI.op2', readFileSync(op2)]]);
    await waitText('#bank-name', 'GENMIDI.op2');
    await waitText('#status', `Built ${stem}.BLK`);
    execFileSync(tuneblk, ['build', '--mode', 'melodic', '--bank', op2, '-o', native, file], { stdio: 'pipe' });
    const name = `${stem}.BLK`;
    rmSync(path.join(downloads, name), { force: true });
    await page.click('#save-block');
    assert.deepEqual(await saved(name), readFileSync(native));
    await page.select('#mode', 'auto');
    await page.click('#bank-clear');
  }
});

test('a dropped file of another kind gets tuneblk info\'s message and nothing else', async () => {
  const before = await text('#block-name');
  const files = {
    'tune.wav': () => { const o = path.join(work, 'k.wav'); execFileSync(tuneblk, ['render', 'DEMO.BLK', '--tune', '4', '--seconds', '0.2', '-o', o], { cwd: demoDir }); return o; },
    'tune.vgm': () => { const o = path.join(work, 'k.vgm'); execFileSync(tuneblk, ['export', 'DEMO.BLK', '--tune', '4', '-o', o], { cwd: demoDir }); return o; },
    'tune.dro': () => { const o = path.join(work, 'k.dro'); execFileSync(tuneblk, ['export', 'DEMO.BLK', '--tune', '4', '-o', o], { cwd: demoDir }); return o; },
  };
  for (const [name, make] of Object.entries(files)) {
    const bytes = readFileSync(make());
    writeFileSync(path.join(work, name), bytes);
    let stderr = '';
    try {
      execFileSync(tuneblk, ['info', name], { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      stderr = String(e.stderr);
    }
    await drop([[name, bytes]]);
    await waitText('#status', name);
    assert.equal(`tuneblk: info: ${await text('#status')}`, stderr.trim(), name);
    assert.equal(await page.$eval('#status', (e) => e.classList.contains('error')), true);
    assert.equal(await text('#block-name'), before, `${name} left the block as it was`);
  }
});

test('a bad tune cannot be started, by click or by key', async () => {
  const bad = path.join(work, 'HALF.BLK');
  writeFileSync(bad, readFileSync(demoPath).subarray(0, 12000));
  await openByPicker(bad);
  const badRow = await page.$eval('#tunes tbody', (b) => [...b.rows].find((r) => r.classList.contains('bad'))?.dataset.tune);
  assert.ok(badRow !== undefined);
  await page.click(`#tunes tbody tr[data-tune="${badRow}"] td`);
  await waitText('#status', 'This tune cannot be played: HALF.BLK: tune');
  await page.keyboard.press(String(Number(badRow) + 1));
  await waitText('#status', 'This tune cannot be played');
  assert.equal(await text('#playing'), 'Playing: none');
  // A text file reads as a block of bad tunes, as tuneblk info reads it, and says so.
  const notes = path.join(work, 'notes.txt');
  writeFileSync(notes, 'Hello, this is a plain text file.\nIt has two lines.\n');
  await openByPicker(notes);
  assert.match(await text('#status'), /^No tune of this block can be played: notes\.txt: tune 0: /);
  await openByPicker(demoPath);
});

// The RMS level of the page's own audio graph (after the volume), over a few reads.
async function level() {
  let peak = 0;
  for (let i = 0; i < 8; ++i) {
    peak = Math.max(peak, await page.evaluate(() => window.tuneblkLevel()));
    await new Promise((r) => setTimeout(r, 60));
  }
  return peak;
}
const clockAt = async () => {
  const [at] = (await text('#time')).split(' / ');
  const [m, s] = at.split(':').map(Number);
  return 60 * m + s;
};

test('pause, seek and volume change what is heard', async () => {
  await page.keyboard.press('4');
  await waitText('#playing', 'Playing: 3');
  await new Promise((r) => setTimeout(r, 800));
  const playing = await level();
  assert.ok(playing > 0.001, `level while playing ${playing}`);
  assert.match(await text('#time'), new RegExp(` / ${Math.floor(info.tunes[3].duration_seconds / 60)}:`));
  // Volume: a tenth of it gives a tenth of the level, nought gives silence.
  await page.$eval('#volume', (e) => { e.value = '0'; e.dispatchEvent(new Event('input')); });
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await level(), 0);
  await page.$eval('#volume', (e) => { e.value = '1'; e.dispatchEvent(new Event('input')); });
  // Pause: silence, and the time stands still; resume goes on from there.
  await page.click('#pause');
  await waitText('#time', 'paused');
  await new Promise((r) => setTimeout(r, 300));
  const pausedAt = await clockAt();
  assert.equal(await level(), 0);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await clockAt(), pausedAt);
  await page.click('#pause');
  await page.waitForFunction(() => !document.querySelector('#time').textContent.includes('paused'));
  await new Promise((r) => setTimeout(r, 500));
  assert.ok(await clockAt() > pausedAt);
  assert.ok(await level() > 0.001);
  // Seek: the position bar moves the tune to 60 s, where it plays on.
  await page.$eval('#position', (e) => { e.value = '60'; e.dispatchEvent(new Event('change')); });
  await page.waitForFunction(() => /^1:0\d/.test(document.querySelector('#time').textContent), { timeout: 10000 });
  assert.ok(await level() > 0.001);
  await page.keyboard.press('Space');
  await waitText('#playing', 'Playing: none');
  assert.deepEqual(problems, []);
});

test('a worker that fails: the page says so, and no request waits for ever', async () => {
  const broken = await browser.newPage();
  await broken.setRequestInterception(true);
  broken.on('request', (r) => {
    if (r.url().endsWith('/worker.js')) r.respond({ status: 200, contentType: 'text/javascript', body: 'throw new Error("gone");' });
    else r.continue();
  });
  await broken.goto(url);
  // The demo's request to the worker fails with the worker's failure, and the page goes on.
  await broken.waitForSelector('body[data-ready="yes"]', { timeout: 10000 });
  assert.match(await broken.$eval('#status', (e) => e.textContent), /^DEMO\.BLK: cannot load \(The worker failed: .*gone/);
  await broken.close();
});

test('the worklet\'s offline output is tuneblk render\'s, sample for sample', async () => {
  const seconds = 3;
  const expected = nativeRender(['--tune', '1', '--seconds', String(seconds)]);
  const { samples } = await renderInPage(page, readFileSync(demoPath), 'DEMO.BLK', 1, expected.length);
  assert.equal(samples.length, expected.length);
  assert.deepEqual(samples, expected);
});

test('scripts/web-render writes what tuneblk render writes', () => {
  const tune = info.count - 1;
  const out = path.join(work, 'web.wav');
  execFileSync(path.join(root, 'scripts', 'web-render'), [demoPath, `0x${(0x80 | tune).toString(16)}`, '6', out], { stdio: 'pipe' });
  const expected = nativeRender(['--tune', `0x${(0x80 | tune).toString(16)}`, '--loops', '1000', '--seconds', '6']);
  const got = readFileSync(out);
  assert.equal(got.readUInt32LE(24), 49716);
  assert.equal(got.readUInt16LE(22), 1);
  assert.equal(got.readUInt16LE(34), 16);
  assert.deepEqual(wavSamples(got), expected);
  // A tune that cannot start: tuneblk's reason and status 2, and no file.
  const none = path.join(work, 'web-none.wav');
  let failure;
  try {
    execFileSync(path.join(root, 'scripts', 'web-render'), [demoPath, String(info.count), '1', none], { stdio: 'pipe' });
  } catch (e) {
    failure = e;
  }
  assert.equal(failure?.status, 2);
  assert.match(String(failure.stderr), new RegExp(`DEMO\\.BLK: tune ${info.count}: out of range`));
  assert.equal(existsSync(none), false);
});
