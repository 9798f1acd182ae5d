// What the browser test and scripts/web-render share: build-web/ served on 127.0.0.1 by a small
// static server, and Debian's chromium (or CHROMIUM) headless through puppeteer-core.
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.json': 'application/json',
};

export function serve(root) {
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      let file = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
      if (file.endsWith('/')) file += 'index.html';
      const full = path.join(root, file);
      if (!full.startsWith(path.resolve(root))) throw new Error('outside');
      const body = await readFile(full);
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(full)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end('not found');
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not on PATH
    }
  }
  throw new Error('chromium not found on PATH (install Debian\'s chromium, or set CHROMIUM)');
}

export async function launch() {
  const profile = await mkdtemp(path.join(tmpdir(), 'tuneblk-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, ignoreDefaultArgs: ['--enable-automation'] });
  const close = async () => {
    await browser.close().catch(() => {});
    await rm(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

export async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 760 });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 20000 });
  return { page, problems };
}

// A tune through the page's worklet in an OfflineAudioContext at 49,716 Hz: 16-bit samples, or
// { error } when the tune cannot start.
export async function renderInPage(page, bytes, name, tuneByte, frames) {
  const r = await page.evaluate((b, n, t, f) => window.tuneblkRender(b, n, t, f), Array.from(bytes), name, tuneByte, frames);
  if (r.error) return { error: r.error };
  return { samples: Int16Array.from(r.samples), ms: r.ms };
}

export function wavFile(samples, rate = 49716) {
  const data = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + data.length, 4); h.write('WAVE', 8); h.write('fmt ', 12);
  h.writeUInt32LE(16, 16); h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * 2, 28); h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36);
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

// The samples of a 16-bit mono WAV file (its data chunk).
export function wavSamples(buf) {
  let at = 12;
  while (at + 8 <= buf.length) {
    const id = buf.toString('ascii', at, at + 4);
    const size = buf.readUInt32LE(at + 4);
    if (id === 'data') return new Int16Array(buf.buffer.slice(buf.byteOffset + at + 8, buf.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

// A WAV's chunks by id, the LIST/INFO texts among them as INFO/INAM, INFO/ISFT ... (NULs dropped).
export function wavChunks(buf) {
  const chunks = {};
  for (let at = 12; at + 8 <= buf.length;) {
    const id = buf.toString('ascii', at, at + 4);
    const size = buf.readUInt32LE(at + 4);
    const body = buf.subarray(at + 8, at + 8 + size);
    if (id === 'LIST' && body.toString('ascii', 0, 4) === 'INFO') {
      for (let k = 4; k + 8 <= body.length;) {
        const sub = body.toString('ascii', k, k + 4);
        const n = body.readUInt32LE(k + 4);
        chunks[`INFO/${sub}`] = body.toString('utf8', k + 8, k + 8 + n).replace(/\0+$/, '');
        k += 8 + n + (n & 1);
      }
    } else {
      chunks[id] = body;
    }
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// The page's WAV against render's: the same format, samples and tune name; the maker is the
// program's name and version in both (render's libsndfile adds its own to it).
export function assertSameWav(assert, got, expected, what = 'WAV') {
  const a = wavChunks(Buffer.from(got));
  const b = wavChunks(Buffer.from(expected));
  assert.deepEqual(a.fmt, b.fmt, `${what}: fmt`);
  assert.equal(a['INFO/INAM'], b['INFO/INAM'], `${what}: the tune's name`);
  assert.equal(a['INFO/ISFT'].split(' (')[0], b['INFO/ISFT'].split(' (')[0], `${what}: the maker`);
  assert.ok(a.data.equals(b.data), `${what}: the samples`);
}

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const webDir = () => path.resolve(root, process.env.BUILD_WEB_DIR ?? 'build-web');
export const nativeDir = () => path.resolve(root, process.env.BUILD_DIR ?? 'build');
export { existsSync };
