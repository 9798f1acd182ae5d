// The page in Debian's headless Chromium: it loads, opens blocks (good and bad) by its file
// picker, lists the tunes as tuneblk info does, starts tunes by key and by click with the
// tester's status words, plays through the worklet at 49,716 Hz, and scripts/web-render writes
// what tuneblk render writes. A screenshot goes to the build folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { serve, launch, openPage, renderInPage, nativeDir, webDir, wavSamples, root } from './harness.js';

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
});

after(async () => {
  await close?.();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

const text = (selector) => page.$eval(selector, (e) => e.textContent.trim());
const rows = () => page.$$eval('#tunes tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(0, 5).map((c) => c.textContent)));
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
    `${t.duration_seconds.toFixed(2)} s`, t.percussive ? 'yes' : 'no']);
  const got = await rows();
  assert.equal(got.length, info.count);
  got.forEach((r, i) => {
    assert.deepEqual([r[0], r[1], r[2], r[4]], expected[i]);
    // Voices as ranges: every voice info lists, and only those.
    const voices = r[3].split(',').flatMap((p) => {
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
  await new Promise((r) => setTimeout(r, 1500));  // some notes on the roll for the screenshot
  const audio = await page.evaluate(() => window.tuneblkAudio());
  assert.equal(audio.sampleRate, 49716);
  console.log(`# AudioContext: ${audio.sampleRate} Hz, outputLatency ${(audio.outputLatency * 1000).toFixed(1)} ms, baseLatency ${(audio.baseLatency * 1000).toFixed(1)} ms`);
  await page.screenshot({ path: path.join(webDir(), 'screenshot.png'), clip: { x: 0, y: 0, width: 1200, height: 640 } });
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

test('the WAV and VGM buttons save what tuneblk render and export write', async () => {
  const downloads = path.join(work, 'downloads');
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const saved = async (name) => {
    const file = path.join(downloads, name);
    for (let i = 0; i < 200 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
    return readFileSync(file);
  };
  await page.click('#tunes tbody tr[data-tune="2"] td.save button:nth-child(1)');
  await waitText('#status', 'Saved DEMO-02.wav.');
  const wav = path.join(work, 'native-02.wav');
  execFileSync(tuneblk, ['render', 'DEMO.BLK', '--tune', '2', '-o', wav], { cwd: demoDir });
  assert.deepEqual(await saved('DEMO-02.wav'), readFileSync(wav));
  await page.click('#tunes tbody tr[data-tune="2"] td.save button:nth-child(2)');
  await waitText('#status', 'Saved DEMO-02.vgm.');
  const vgm = path.join(work, 'native-02.vgm');
  execFileSync(tuneblk, ['export', 'DEMO.BLK', '--tune', '2', '-o', vgm], { cwd: demoDir });
  assert.deepEqual(await saved('DEMO-02.vgm'), readFileSync(vgm));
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
