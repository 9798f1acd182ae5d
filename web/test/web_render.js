// scripts/web-render BLOCK TUNE SECONDS OUT.wav: the tune played through the page's own worklet
// in headless Chromium (an OfflineAudioContext at 49,716 Hz), written as a 16-bit mono WAV.
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { serve, launch, openPage, renderInPage, wavFile, webDir, existsSync } from './harness.js';

function usage(message) {
  if (message) console.error(`web-render: ${message}`);
  console.error('usage: scripts/web-render BLOCK TUNE SECONDS OUT.wav\n' +
    '  TUNE: 0..127, or with 0x80 added (0x84) to start it repeating; SECONDS > 0');
  process.exit(2);
}

const args = process.argv.slice(2);
if (args.includes('-h') || args.includes('--help')) {
  console.log('usage: scripts/web-render BLOCK TUNE SECONDS OUT.wav\n' +
    'Plays TUNE of BLOCK for SECONDS through the web player\'s audio worklet in headless Chromium\n' +
    'and writes what came out to OUT.wav (16-bit mono, 49,716 Hz). TUNE + 0x80 repeats it.');
  process.exit(0);
}
if (args.length !== 4) usage('four arguments needed');
const [blockPath, tuneText, secondsText, out] = args;
const tune = /^0x[0-9a-f]+$/i.test(tuneText) ? parseInt(tuneText, 16) : /^\d+$/.test(tuneText) ? Number(tuneText) : NaN;
if (!(tune >= 0 && tune <= 255)) usage(`${tuneText}: not a tune number`);
const seconds = Number(secondsText);
if (!(seconds > 0 && seconds <= 3600)) usage(`${secondsText}: seconds must be above 0 and at most 3600`);
if (!existsSync(path.join(webDir(), 'index.html'))) {
  console.error(`web-render: ${webDir()}/index.html is missing; run scripts/web-build first`);
  process.exit(1);
}

let bytes;
try {
  bytes = await readFile(blockPath);
} catch (e) {
  console.error(`web-render: ${blockPath}: cannot open (${e.code ?? e.message})`);
  process.exit(1);
}

// The length tuneblk render --seconds gives: the chip samples up to that time.
const frames = Math.ceil(Math.round(seconds * 1193182) / 24);
const { server, url } = await serve(webDir());
const { browser, close } = await launch();
let status = 0;
try {
  const { page, problems } = await openPage(browser, url);
  const { samples, ms, error } = await renderInPage(page, bytes, path.basename(blockPath), tune, frames);
  if (error) {
    console.error(`web-render: ${error}`);
    status = 2;
  } else {
    if (problems.length) console.error(`web-render: the page reported: ${problems.join('; ')}`);
    await writeFile(out, wavFile(samples));
    console.error(`web-render: ${samples.length} samples (${(samples.length / 49716).toFixed(2)} s) in ${ms.toFixed(0)} ms -> ${out}`);
  }
} catch (e) {
  console.error(`web-render: ${e.message}`);
  status = 1;
} finally {
  await close();
  server.close();
}
process.exit(status);
