// The page: opens a tune block or MIDI files (file picker, drag and drop, the demo), builds MIDI
// files into a block as tuneblk build does (in the worker), lists the tunes as tuneblk info reads
// them, plays them through the audio worklet by click or by the tester's keys with pause, seek
// and volume, shows what plays, and saves the block and a tune's WAV, VGM and DRO.
import { createLivePlayer, renderOffline } from './audio.js';
import { CHIP_RATE, PIT_PER_TICK, PIT_HZ } from './player_api.js';
import { Msg } from './messages.js';
import { Roll } from './roll.js';

const $ = (id) => document.getElementById(id);
// The characters the tester's keyboard sends for shifted 1-9 (code page 437), whatever the layout.
const SHIFTED_DIGITS = [0x21, 0x22, 0x9c, 0x24, 0x25, 0x5e, 0x26, 0x2a, 0x28];
const SAVE_KINDS = {
  wav: { type: 'audio/wav', title: 'Save a WAV of the tune (as tuneblk render writes it)' },
  vgm: { type: 'application/octet-stream', title: 'Save a VGM log (as tuneblk export writes it)' },
  dro: { type: 'application/octet-stream', title: 'Save a DRO log (as tuneblk export writes it)' },
};

const state = {
  wasm: null,        // the compiled module, shared with the worker and the worklet
  worker: null,
  workerError: null,  // once the worker has failed: every request fails with this
  requests: new Map(),  // id -> { resolve, reject, pieces }
  nextId: 1,
  block: null,       // { name, bytes, info, ok }
  midi: [],          // the MIDI files of the block built last: [{ name, bytes }]
  bank: [],          // the bank's files: [{ kind, name, bytes }]
  live: null,        // { context, node, gain, analyser } once sound has started
  liveStarting: null,
  playing: [],
  current: null,     // { tune, frames } from the worklet: the tune the position bar follows
  paused: false,
  roll: null,
};

function setStatus(text, error = false) {
  const s = $('status');
  s.textContent = text;
  s.classList.toggle('error', error);
}

// A request to the worker; it fails with the worker's error message if the worker dies.
function ask(msg, transfer = [], onPiece = null) {
  const id = state.nextId++;
  return new Promise((resolve, reject) => {
    if (state.workerError) {
      reject(new Error(state.workerError));
      return;
    }
    state.requests.set(id, { resolve, reject, onPiece });
    state.worker.postMessage({ id, ...msg }, transfer);
  });
}

function workerFailed(text) {
  state.workerError = text;
  setStatus(text, true);
  for (const { reject } of state.requests.values()) reject(new Error(text));
  state.requests.clear();
}

async function startModule() {
  const url = new URL('./player_module.wasm', import.meta.url);
  state.wasm = await WebAssembly.compileStreaming(fetch(url));
  state.worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  state.worker.onmessage = (e) => {
    const request = state.requests.get(e.data.id);
    if (!request) return;
    if (e.data.type === Msg.wavPiece) {
      request.onPiece?.(e.data.piece);
      return;
    }
    state.requests.delete(e.data.id);
    request.resolve(e.data);
  };
  state.worker.onerror = (e) => {
    e.preventDefault();
    workerFailed(`The worker failed: ${e.message || 'it stopped'}`);
  };
  state.worker.onmessageerror = () => workerFailed('The worker failed: a message could not be read');
  state.worker.postMessage({ type: Msg.module, wasmModule: state.wasm });
}

function clock(s) {
  if (!Number.isFinite(s)) return '-:--';
  const m = Math.floor(s / 60);
  return `${m}:${(s - 60 * m).toFixed(1).padStart(4, '0')}`;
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

// A tune's file name: its name where the block holds one (made safe for a file system), else
// the block's name and the tune's number, as tuneblk render's OUT-NN files.
function tuneFileName(tune, kind) {
  const t = state.block.info?.tunes[tune];
  const safe = (t?.name ?? '').replace(/[\\/:*?"<>|\x00-\x1f]+/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 80);
  const stem = `${baseName(state.block.name)}-${String(tune).padStart(2, '0')}`;
  return `${safe ? `${stem} ${safe}` : stem}.${kind}`;
}

function tuneBad(t) { return t.errors.length > 0 || !state.block?.ok; }

// Why a tune cannot start, in tuneblk's words (the first error the report gives it).
function whyBad(t) { return `${state.block.name}: tune ${t.tune}: ${t.errors[0] ?? state.block.error}`; }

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
  $('block-name').textContent = `${info.file}: ${info.count} ${info.count === 1 ? 'tune' : 'tunes'}, ${info.size} bytes`;
  // The lines of tuneblk info's report that say what is wrong or doubtful.
  const notes = result.text.split('\n').filter((l) => /^ {2}(tune \d+: )?(error|warning): |still playing/.test(l));
  problems.textContent = notes.join('\n');
  problems.hidden = notes.length === 0;
  for (const t of info.tunes) {
    const row = body.insertRow();
    row.dataset.tune = t.tune;
    const bad = tuneBad(t);
    row.classList.toggle('bad', bad);
    const cells = [t.tune, keyName(t.tune), t.name ?? '', seconds(t), t.header_read === false ? '-' : voiceText(t.voices),
      t.percussive === undefined ? '-' : (t.percussive ? 'yes' : 'no')];
    for (const c of cells) row.insertCell().textContent = c;
    row.cells[2].className = 'name';
    row.cells[2].title = t.name ?? '';
    const save = row.insertCell();
    save.className = 'save';
    if (!bad && t.tune < 128) {
      for (const [kind, { title }] of Object.entries(SAVE_KINDS)) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = kind.toUpperCase();
        b.title = title;
        b.addEventListener('click', (e) => { e.stopPropagation(); saveTune(kind, t.tune); });
        save.append(b);
      }
    }
    row.addEventListener('click', (e) => {
      if (bad) setStatus(`This tune cannot be played: ${whyBad(t)}`, true);
      else startTune(e.shiftKey ? t.tune | 0x80 : t.tune);
    });
  }
  const firstBad = info.tunes.find((t) => tuneBad(t));
  if (!result.ok) setStatus(`This block cannot be played: ${result.error}`, true);
  else if (info.tunes.length > 0 && info.tunes.every((t) => tuneBad(t))) {
    setStatus(`No tune of this block can be played: ${whyBad(firstBad)}`, true);
  } else setStatus('Press a tune\'s key or click it.');
  state.current = null;
  showPlaying();
  showPosition();
}

async function openBlock(bytes, name) {
  setStatus(`Reading ${name}…`);
  const copy = bytes.slice();
  const result = await ask({ type: Msg.load, bytes: copy.buffer, name }, [copy.buffer]);
  if (result.error && !result.info && !result.empty) {
    setStatus(`${name}: ${result.error}`, true);
    return;
  }
  state.block = { name, bytes, ok: !!result.ok, info: result.info, error: result.error };
  showBlock(result, name);
  $('save-block').hidden = result.empty === true;
  if (state.live) state.live.node.port.postMessage({ type: Msg.load, bytes: bytes.slice().buffer, name });
}

function showBank() {
  const b = state.bank;
  $('bank-name').textContent = b.length === 0 ? 'built-in' : b[0].kind === 'sbi' ? `${b.length} SBI files` : b[0].name;
  $('bank-clear').hidden = b.length === 0;
}

// MIDI files (with the bank) into a block, in the worker, as tuneblk build makes it.
async function buildBlock() {
  const files = [...state.midi.map((f) => ({ kind: 'midi', ...f })), ...state.bank]
    .map((f) => ({ kind: f.kind, name: f.name, bytes: f.bytes.slice().buffer }));
  const output = `${baseName(state.midi[0].name)}.BLK`;
  const options = { mode: $('mode').value, fit: $('fit').value.split(','), output };
  setStatus(`Building ${output} from ${state.midi.length} MIDI file${state.midi.length > 1 ? 's' : ''}…`);
  const result = await ask({ type: Msg.build, files, options }, files.map((f) => f.bytes));
  $('rebuild').hidden = false;
  $('report-box').hidden = false;
  $('report').textContent = [...(result.report ?? []), ...(result.notes ?? []), result.error ?? ''].filter(Boolean).join('\n');
  if (!result.ok) {
    setStatus(`The block cannot be built: ${result.error}`, true);
    $('report-box').open = true;
    return;
  }
  await openBlock(new Uint8Array(result.file), output);
  if (state.block?.ok) setStatus(`Built ${output} in ${(result.ms / 1000).toFixed(2)} s. Press a tune's key or click it.`);
}

// Files opened or dropped together: MIDI files are built (with a bank among them, or the one
// kept), a block is played, a bank is kept for the MIDI files, anything else is named.
async function openFiles(list) {
  const files = [];
  for (const file of list) {
    try {
      files.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    } catch (e) {
      setStatus(`${file.name}: cannot read (${e.message})`, true);
      return;
    }
  }
  const kinds = await Promise.all(files.map((f) => {
    const copy = f.bytes.slice(0, 64);
    return ask({ type: Msg.identify, bytes: copy.buffer, name: f.name }, [copy.buffer]);
  }));
  files.forEach((f, i) => Object.assign(f, kinds[i]));
  const midi = files.filter((f) => f.kind === 'midi');
  const banks = files.filter((f) => f.kind === 'bank' || f.kind === 'sbi');
  const blocks = files.filter((f) => f.kind === 'block' || f.kind === 'empty');
  const others = files.filter((f) => f.kind === 'other');
  if (banks.length) {
    state.bank = banks.some((f) => f.kind === 'bank') ? [banks.find((f) => f.kind === 'bank')] : banks;
    showBank();
  }
  if (midi.length) {
    state.midi = midi.map((f) => ({ name: f.name, bytes: f.bytes }));
    await buildBlock();
  } else if (blocks.length) {
    await openBlock(blocks[0].bytes, blocks[0].name);
  } else if (others.length) {
    setStatus(others[0].message, true);
  } else if (banks.length) {
    setStatus(`${banks[0].message || `${banks[0].name}: an SBI instrument`}; the page builds the MIDI files you open with it.`);
  }
  if (others.length && (midi.length || blocks.length)) setStatus(others[0].message, true);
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
        live.gain.gain.value = Number($('volume').value);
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

function send(msg) {
  ensureLive().then((live) => live.node.port.postMessage(msg)).catch(() => {});
}

function startTune(tuneByte) { send({ type: Msg.start, tune: tuneByte }); }

function report(msg) {
  if (msg.type === Msg.error) {
    setStatus(msg.text, true);
    return;
  }
  if (msg.type !== Msg.state) return;
  state.roll.update(msg.registers);
  state.current = msg.current;
  state.paused = msg.paused;
  showPosition();
  const before = state.playing.join(',');
  const now = msg.playing.join(',');
  if (before === now) return;
  // The tester's words, as tunes come and go.
  const started = msg.playing.some((t) => !state.playing.includes(t));
  state.playing = msg.playing;
  setStatus(started ? 'Tune started.' : 'Tune stopped.');
  showPlaying();
}

function currentLength() {
  const t = state.current && state.block?.info?.tunes[state.current.tune];
  return t?.duration_seconds ?? NaN;
}

// The position bar and the time follow the tune started last, while it plays.
function showPosition() {
  const position = $('position');
  const live = state.current && state.playing.includes(state.current.tune);
  const length = currentLength();
  $('pause').disabled = !state.live;
  $('pause').textContent = state.paused ? 'Resume' : 'Pause';
  position.disabled = !live || !Number.isFinite(length);
  if (!live) {
    $('time').textContent = '-:-- / -:--';
    if (!position.matches(':active')) position.value = 0;
    return;
  }
  const at = state.current.frames / CHIP_RATE;
  $('time').textContent = `${clock(at)} / ${clock(length)}${state.paused ? '  paused' : ''}`;
  if (Number.isFinite(length)) {
    position.max = length.toFixed(1);
    if (!position.matches(':active')) position.value = Math.min(at, length);
  }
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

function download(parts, name, type) {
  const url = URL.createObjectURL(new Blob(parts, { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  setStatus(`Saved ${name}.`);
}

async function saveTune(kind, tune) {
  setStatus(`Making the ${kind.toUpperCase()} of tune ${tune}…`);
  // A WAV comes in pieces as the worker makes them; the header, which counts them, comes last.
  const pieces = [];
  let result;
  try {
    result = await ask({ type: Msg[kind], tune, dcBlock: $('dc-block').checked }, [], (piece) => pieces.push(new Blob([piece])));
  } catch (e) {
    setStatus(e.message, true);
    return;
  }
  if (!result.file) {
    setStatus(result.error || 'Nothing to save.', true);
    return;
  }
  download([result.file, ...pieces], tuneFileName(tune, kind), SAVE_KINDS[kind].type);
  if (result.warning) setStatus(`${$('status').textContent} Warning: ${result.warning}.`);
}

function wireUi() {
  $('file').addEventListener('change', (e) => {
    if (e.target.files.length) openFiles([...e.target.files]);
    e.target.value = '';
  });
  $('demo').addEventListener('click', openDemo);
  $('stop').addEventListener('click', () => send({ type: Msg.stopAll }));
  $('pause').addEventListener('click', () => send({ type: state.paused ? Msg.resume : Msg.pause }));
  $('position').addEventListener('change', (e) => {
    if (state.current) send({ type: Msg.seek, frame: Number(e.target.value) * CHIP_RATE });
  });
  $('dc-block').addEventListener('change', (e) => send({ type: Msg.dcBlock, on: e.target.checked }));
  $('volume').addEventListener('input', (e) => {
    if (state.live) state.live.gain.gain.value = Number(e.target.value);
  });
  $('rebuild').addEventListener('click', () => { if (state.midi.length) buildBlock(); });
  $('bank-clear').addEventListener('click', () => { state.bank = []; showBank(); });
  $('save-block').addEventListener('click', () => {
    if (state.block) download([state.block.bytes], state.block.name, 'application/octet-stream');
  });
  const drop = document.body;
  drop.addEventListener('dragover', (e) => { e.preventDefault(); $('open').classList.add('over'); });
  drop.addEventListener('dragleave', () => $('open').classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    $('open').classList.remove('over');
    if (e.dataTransfer.files.length) openFiles([...e.dataTransfer.files]);
  });
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
    const code = testerKey(e);
    if (code === null) return;
    e.preventDefault();
    // A bad tune's key is refused here, as its row is.
    const tuneByte = tuneForCode(code);
    const t = tuneByte >= 0 ? state.block?.info?.tunes.find((x) => x.tune === (tuneByte & 0x7f)) : null;
    if (t && tuneBad(t)) {
      setStatus(`This tune cannot be played: ${whyBad(t)}`, true);
      return;
    }
    send({ type: Msg.key, code });
  });
  state.roll = new Roll($('roll'));
  const frame = () => {
    state.roll.draw();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// The tester's key map (as the module's): the tune byte a key starts, or -1.
function tuneForCode(code) {
  const shifted = SHIFTED_DIGITS.indexOf(code);
  if (shifted >= 0) return shifted | 0x80;
  if (code >= 0x31 && code <= 0x39) return code - 0x31;
  if (code >= 0x41 && code <= 0x5a) return (code - 0x38) | 0x80;
  if (code >= 0x61 && code <= 0x7a) return code - 0x58;
  return -1;
}

// Test hooks (scripts/web-render, the tests and the figures use them; nothing on the page does).
// tuneblkAudio: the live context's rate and latencies. tuneblkLevel: the RMS level of what the
// page's audio graph gives the device now (after the volume). tuneblkRender: tunes (one tune
// byte or several) through the page's worklet, offline; a tune that cannot start gives { error }
// in tuneblk's words instead of samples.
window.tuneblkAudio = () => {
  const c = state.live?.context;
  return c ? { sampleRate: c.sampleRate, outputLatency: c.outputLatency, baseLatency: c.baseLatency } : null;
};
window.tuneblkLevel = () => {
  const a = state.live?.analyser;
  if (!a) return null;
  const data = new Float32Array(a.fftSize);
  a.getFloatTimeDomainData(data);
  return Math.sqrt(data.reduce((s, v) => s + v * v, 0) / data.length);
};
window.tuneblkRender = async (bytes, name, tuneByte, frames) => {
  for (const t of [tuneByte].flat()) {
    const copy = new Uint8Array(bytes);
    const check = await ask({ type: Msg.check, bytes: copy.buffer, name, tune: t }, [copy.buffer]);
    if (!check.ok) return { error: check.error };
  }
  const { samples, ms } = await renderOffline(state.wasm, new Uint8Array(bytes).buffer, name, tuneByte, frames);
  return { samples: Array.from(samples), ms };
};

window.addEventListener('error', (e) => setStatus(`Something went wrong: ${e.message}`, true));
window.addEventListener('unhandledrejection', (e) => setStatus(`Something went wrong: ${e.reason?.message ?? e.reason}`, true));

wireUi();
startModule()
  .then(openDemo)
  .then(() => {
    window.tuneblkReadyMs = performance.now();
    document.body.dataset.ready = 'yes';
  })
  .catch((e) => setStatus(`The player could not start: ${e.message}`, true));
