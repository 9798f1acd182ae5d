// The page's second player, off the main thread and off the audio thread: it names the files
// dropped on the page, builds MIDI files into a block, reads a block's info (every tune played
// silently for its length) and makes the WAV (in pieces), VGM and DRO files.
import createPlayerModule from './player_module.js';
import { PlayerApi } from './player_api.js';
import { Msg } from './messages.js';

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
    case Msg.identify: {
      const bytes = new Uint8Array(msg.bytes);
      if (bytes.length === 0) return { kind: 'empty', message: `${msg.name}: file is empty` };
      return api.identify(bytes, msg.name);
    }
    case Msg.load: {
      const bytes = new Uint8Array(msg.bytes);
      if (bytes.length === 0) return { ok: false, empty: true, text: `${msg.name}: file is empty` };
      const ok = api.load(bytes, msg.name);
      return { ok, error: api.error(), info: api.info(), text: api.infoText() };
    }
    case Msg.check: {
      // Whether the tune starts from this block, and if not, why (in tuneblk's words).
      const bytes = new Uint8Array(msg.bytes);
      if (bytes.length === 0) return { ok: false, error: `${msg.name}: file is empty` };
      api.load(bytes, msg.name);
      const ok = api.start(msg.tune);
      return { ok, error: ok ? '' : api.error() };
    }
    case Msg.build: {
      api.buildClear();
      for (const f of msg.files) api.buildAdd(f.kind, new Uint8Array(f.bytes), f.name);
      const t0 = performance.now();
      const result = api.build(msg.options);
      result.ms = performance.now() - t0;
      if (result.block) result.file = result.block;
      delete result.block;
      return result;
    }
    case Msg.wav: {
      // The samples go to the page as they are made: neither side holds the whole file twice.
      api.setDcBlock(Boolean(msg.dcBlock));
      const header = api.renderWav(msg.tune, msg.plays ?? 1, msg.seconds ?? 0, (piece) => {
        self.postMessage({ id: msg.id, type: Msg.wavPiece, piece }, [piece.buffer]);
      });
      return header ? { file: header, warning: api.warning() } : { error: api.error() };
    }
    case Msg.vgm:
    case Msg.dro: {
      const file = msg.type === Msg.vgm ? api.exportVgm(msg.tune, msg.plays ?? 1) : api.exportDro(msg.tune, msg.plays ?? 1);
      return file ? { file, warning: api.warning() } : { error: api.error() };
    }
    default:
      return { error: `unknown request ${msg.type}` };
  }
}

let started = null;
self.onmessage = async (e) => {
  const msg = e.data;
  if (msg.type === Msg.module) {
    started = ready(msg.wasmModule);
    return;
  }
  let reply;
  try {
    await started;
    reply = handle(msg);
  } catch (err) {
    reply = { error: String(err?.message ?? err) };
  }
  const transfer = reply.file ? [reply.file.buffer] : [];
  self.postMessage({ id: msg.id, ...reply }, transfer);
};
