// The page's second player, off the main thread and off the audio thread: it reads a block's
// info (every tune played silently for its length) and renders the WAV and VGM files.
import createPlayerModule from './player_module.js';
import { PlayerApi } from './player_api.js';

let api = null;

async function ready(wasmModule) {
  const m = await createPlayerModule({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => done(instance));
      return {};
    },
    print() {},
    printErr() {},
  });
  api = new PlayerApi(m);
}

function handle(msg) {
  switch (msg.type) {
    case 'load': {
      const bytes = new Uint8Array(msg.bytes);
      if (bytes.length === 0) return { ok: false, empty: true, text: `${msg.name}: file is empty` };
      const ok = api.load(bytes, msg.name);
      return { ok, error: api.error(), info: api.info(), text: api.infoText() };
    }
    case 'check': {
      // Whether the tune starts from this block, and if not, why (in tuneblk's words).
      const bytes = new Uint8Array(msg.bytes);
      if (bytes.length === 0) return { ok: false, error: `${msg.name}: file is empty` };
      api.load(bytes, msg.name);
      const ok = api.start(msg.tune);
      return { ok, error: ok ? '' : api.error() };
    }
    case 'wav': {
      const file = api.renderWav(msg.tune, msg.plays ?? 1, msg.seconds ?? 0);
      return file ? { file } : { error: api.error() };
    }
    case 'vgm': {
      const file = api.exportVgm(msg.tune, msg.plays ?? 1);
      return file ? { file } : { error: api.error() };
    }
    default:
      return { error: `unknown request ${msg.type}` };
  }
}

let started = null;
self.onmessage = async (e) => {
  const msg = e.data;
  if (msg.type === 'module') {
    started = ready(msg.wasmModule);
    return;
  }
  await started;
  let reply;
  try {
    reply = handle(msg);
  } catch (err) {
    reply = { error: String(err) };
  }
  const transfer = reply.file ? [reply.file.buffer] : [];
  self.postMessage({ id: msg.id, ...reply }, transfer);
};
