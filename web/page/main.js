// The page: opens a block (file picker, drag and drop, the demo), lists its tunes as tuneblk
// info reads them, plays them through the audio worklet by click or by the tester's keys, shows
// what plays, and saves a tune's WAV and VGM (made by the worker, off both threads).
import { createLivePlayer, renderOffline } from './audio.js';
import { CHIP_RATE, PIT_PER_TICK, PIT_HZ } from './player_api.js';
import { Roll } from './roll.js';

const $ = (id) => document.getElementById(id);
// The characters the tester's keyboard sends for shifted 1-9 (code page 437), whatever the layout.
const SHIFTED_DIGITS = [0x21, 0x22, 0x9c, 0x24, 0x25, 0x5e, 0x26, 0x2a, 0x28];

const state = {
  wasm: null,        // the compiled module, shared with the worker and the worklet
  worker: null,
  requests: new Map(),
  nextId: 1,
  block: null,       // { name, bytes, info, ok }
  live: null,        // { context, node } once sound has started
  liveStarting: null,
  playing: [],
  roll: null,
};

function setStatus(text, error = false) {
  const s = $('status');
  s.textContent = text;
  s.classList.toggle('error', error);
}

function ask(msg, transfer = []) {
  const id = state.nextId++;
  return new Promise((resolve) => {
    state.requests.set(id, resolve);
    state.worker.postMessage({ id, ...msg }, transfer);
  });
}

async function startModule() {
  const url = new URL('./player_module.wasm', import.meta.url);
  state.wasm = await WebAssembly.compileStreaming(fetch(url));
  state.worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  state.worker.onmessage = (e) => {
    const done = state.requests.get(e.data.id);
    state.requests.delete(e.data.id);
    if (done) done(e.data);
  };
  state.worker.onerror = (e) => setStatus(`The worker failed: ${e.message}`, true);
  state.worker.postMessage({ type: 'module', wasmModule: state.wasm });
}

function seconds(info) {
  if (info.duration_seconds === null || info.duration_seconds === undefined) return '-';
  return `${info.duration_seconds.toFixed(2)} s${info.ends ? '' : '+'}`;
}

function keyName(tune) {
  if (tune < 9) return String(tune + 1);
  if (tune < 35) return String.fromCharCode(0x58 + tune);
  return '';
}

function voiceText(voices) {
  if (!voices || voices.length === 0) return '-';
  const parts = [];
  for (let i = 0; i < voices.length; ) {
    let j = i;
    while (j + 1 < voices.length && voices[j + 1] === voices[j] + 1) ++j;
    parts.push(j > i ? `${voices[i]}-${voices[j]}` : `${voices[i]}`);
    i = j + 1;
  }
  return parts.join(',');
}

function baseName(name) {
  return name.replace(/\.[^./]*$/, '') || 'tune';
}

function showBlock(result, name) {
  const body = $('tunes').tBodies[0];
  body.replaceChildren();
  const problems = $('problems');
  if (result.empty) {
    $('block-name').textContent = name;
    problems.textContent = result.text;
    problems.hidden = false;
    return;
  }
  const info = result.info;
  $('block-name').textContent = `${info.file}: ${info.count} tunes, ${info.size} bytes`;
  // The lines of tuneblk info's report that say what is wrong or doubtful.
  const notes = result.text.split('\n').filter((l) => /^ {2}(tune \d+: )?(error|warning): |still playing/.test(l));
  problems.textContent = notes.join('\n');
  problems.hidden = notes.length === 0;
  for (const t of info.tunes) {
    const row = body.insertRow();
    row.dataset.tune = t.tune;
    const bad = t.errors.length > 0 || !result.ok;
    row.classList.toggle('bad', bad);
    const cells = [t.tune, keyName(t.tune), seconds(t), t.header_read === false ? '-' : voiceText(t.voices),
      t.percussive === undefined ? '-' : (t.percussive ? 'yes' : 'no')];
    for (const c of cells) row.insertCell().textContent = c;
    const save = row.insertCell();
    save.className = 'save';
    if (!bad && t.tune < 128) {
      for (const kind of ['wav', 'vgm']) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = kind.toUpperCase();
        b.title = kind === 'wav' ? 'Save a WAV of the tune (as tuneblk render writes it)' : 'Save a VGM log (as tuneblk export writes it)';
        b.addEventListener('click', (e) => { e.stopPropagation(); saveFile(kind, t.tune); });
        save.append(b);
      }
    }
    row.addEventListener('click', (e) => startTune(e.shiftKey ? t.tune | 0x80 : t.tune));
  }
  if (!result.ok) setStatus(`This block cannot be played: ${result.error}`, true);
  else setStatus('Press a tune\'s key or click it.');
  showPlaying();
}

async function openBlock(bytes, name) {
  setStatus(`Reading ${name}…`);
  const copy = bytes.slice();
  const result = await ask({ type: 'load', bytes: copy.buffer, name }, [copy.buffer]);
  if (result.error && !result.info && !result.empty) {
    setStatus(`${name}: ${result.error}`, true);
    return;
  }
  state.block = { name, bytes, ok: !!result.ok };
  showBlock(result, name);
  if (state.live) state.live.node.port.postMessage({ type: 'load', bytes: bytes.slice().buffer, name });
}

async function openFile(file) {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    await openBlock(bytes, file.name);
  } catch (e) {
    setStatus(`${file.name}: cannot read (${e.message})`, true);
  }
}

async function openDemo() {
  try {
    const response = await fetch(new URL('./DEMO.BLK', import.meta.url));
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    await openBlock(new Uint8Array(await response.arrayBuffer()), 'DEMO.BLK');
  } catch (e) {
    setStatus(`DEMO.BLK: cannot load (${e.message})`, true);
  }
}

// Sound starts with the first key or click (browsers allow audio only after a gesture).
function ensureLive() {
  if (state.live) return Promise.resolve(state.live);
  if (!state.liveStarting) {
    const b = state.block;
    state.liveStarting = createLivePlayer(state.wasm, b ? b.bytes.slice().buffer : null, b ? b.name : '',
      (text) => setStatus(text, true))
      .then((live) => {
        state.live = live;
        live.node.port.onmessage = (e) => report(e.data);
        showAudioInfo();
        // The output latency is known once the device has run a little.
        setTimeout(showAudioInfo, 1000);
        return live;
      })
      .catch((e) => {
        state.liveStarting = null;
        setStatus(`Sound could not start: ${e.message}`, true);
        throw e;
      });
  }
  return state.liveStarting;
}

function showAudioInfo() {
  const c = state.live.context;
  const tickMs = (PIT_PER_TICK / PIT_HZ) * 1000;
  const quantumMs = (128 / CHIP_RATE) * 1000;
  const out = c.outputLatency ? `${(c.outputLatency * 1000).toFixed(1)} ms` : 'not known yet';
  $('audio-info').textContent = `Audio at ${c.sampleRate} Hz; a key is heard within one tick (${tickMs.toFixed(1)} ms) ` +
    `+ one quantum (${quantumMs.toFixed(2)} ms) + the output latency (${out}; base ${(c.baseLatency * 1000).toFixed(1)} ms).`;
}

// For the tests and the figures: the live context's rate and latencies as they are now.
window.tuneblkAudio = () => {
  const c = state.live?.context;
  return c ? { sampleRate: c.sampleRate, outputLatency: c.outputLatency, baseLatency: c.baseLatency } : null;
};

function send(msg) {
  ensureLive().then((live) => live.node.port.postMessage(msg)).catch(() => {});
}

function startTune(tuneByte) { send({ type: 'start', tune: tuneByte }); }

function report(msg) {
  if (msg.type === 'error') {
    setStatus(msg.text, true);
    return;
  }
  if (msg.type !== 'state') return;
  state.roll.update(msg.registers);
  const before = state.playing.join(',');
  const now = msg.playing.join(',');
  if (before === now) return;
  // The tester's words, as tunes come and go.
  const started = msg.playing.some((t) => !state.playing.includes(t));
  state.playing = msg.playing;
  setStatus(started ? 'Tune started.' : 'Tune stopped.');
  showPlaying();
}

function showPlaying() {
  $('playing').textContent = `Playing: ${state.playing.length ? state.playing.join(', ') : 'none'}`;
  for (const row of $('tunes').tBodies[0].rows) row.classList.toggle('playing', state.playing.includes(Number(row.dataset.tune)));
}

// The character the tester would read for this key press, or null.
function testerKey(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  const digit = /^Digit([1-9])$/.exec(e.code);
  if (digit && e.shiftKey) return SHIFTED_DIGITS[Number(digit[1]) - 1];
  if (e.key === ' ') return 0x20;
  if (e.key.length === 1 && /[1-9a-zA-Z]/.test(e.key)) return e.key.charCodeAt(0);
  return null;
}

async function saveFile(kind, tune) {
  const b = state.block;
  setStatus(`Making the ${kind.toUpperCase()} of tune ${tune}…`);
  const result = await ask({ type: kind, tune });
  if (!result.file) {
    setStatus(result.error || 'Nothing to save.', true);
    return;
  }
  const name = `${baseName(b.name)}-${String(tune).padStart(2, '0')}.${kind}`;
  const url = URL.createObjectURL(new Blob([result.file], { type: kind === 'wav' ? 'audio/wav' : 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  setStatus(`Saved ${name}.`);
}

function wireUi() {
  $('file').addEventListener('change', (e) => {
    const f = e.target.files[0];
    if (f) openFile(f);
    e.target.value = '';
  });
  $('demo').addEventListener('click', openDemo);
  $('stop').addEventListener('click', () => send({ type: 'stopAll' }));
  const drop = document.body;
  drop.addEventListener('dragover', (e) => { e.preventDefault(); $('open').classList.add('over'); });
  drop.addEventListener('dragleave', () => $('open').classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    $('open').classList.remove('over');
    const f = e.dataTransfer.files[0];
    if (f) openFile(f);
  });
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement) return;
    const code = testerKey(e);
    if (code === null) return;
    e.preventDefault();
    send({ type: 'key', code });
  });
  state.roll = new Roll($('roll'));
  const frame = () => {
    state.roll.draw();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// For scripts/web-render, the tests and the figures: tunes (one tune byte or several) through
// the page's worklet, offline.
// A tune that cannot start gives { error } in tuneblk's words instead of samples.
window.tuneblkRender = async (bytes, name, tuneByte, frames) => {
  for (const t of [tuneByte].flat()) {
    const copy = new Uint8Array(bytes);
    const check = await ask({ type: 'check', bytes: copy.buffer, name, tune: t }, [copy.buffer]);
    if (!check.ok) return { error: check.error };
  }
  const { samples, ms } = await renderOffline(state.wasm, new Uint8Array(bytes).buffer, name, tuneByte, frames);
  return { samples: Array.from(samples), ms };
};

window.addEventListener('error', (e) => setStatus(`Something went wrong: ${e.message}`, true));
window.addEventListener('unhandledrejection', (e) => setStatus(`Something went wrong: ${e.reason}`, true));

wireUi();
startModule()
  .then(openDemo)
  .then(() => {
    window.tuneblkReadyMs = performance.now();
    document.body.dataset.ready = 'yes';
  })
  .catch((e) => setStatus(`The player could not start: ${e.message}`, true));
