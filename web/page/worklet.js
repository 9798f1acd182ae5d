// The audio thread's player: the module runs here, one render quantum at a time, at the
// context's rate (the chip's 49,716 Hz), so ticks fall on their exact samples. Commands come in
// through the port; what plays (tunes, the chip's key-on registers) goes out on it.
import createPlayerModule from './player_module.js';
import { PlayerApi } from './player_api.js';
import { Msg } from './messages.js';

// The worklet's scope has no URL; the module's loader only names its .wasm file with one (the
// page hands over the compiled module, so nothing is fetched).
if (typeof globalThis.URL === 'undefined') {
  globalThis.URL = class {
    constructor(url) { this.href = String(url); }
    toString() { return this.href; }
  };
}

// About 60 reports a second (every 6 quanta of 128 frames), and at once when the tunes change.
const REPORT_QUANTA = 6;

class TunePlayerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.api = null;
    this.port.onmessage = (e) => this.command(e.data);
    try {
      this.setUp(options.processorOptions);
    } catch (e) {
      // Silence, and the page is told; the page itself goes on.
      this.port.postMessage({ type: Msg.error, text: `The audio worklet could not start the player: ${e.message ?? e}` });
    }
  }

  setUp({ wasmModule, block, name, start }) {
    const m = {
      // The page compiled the module once; instantiating it here is synchronous, so the player
      // is ready before the first quantum.
      instantiateWasm(imports, done) {
        const instance = new WebAssembly.Instance(wasmModule, imports);
        done(instance);
        return instance.exports;
      },
      print() {},
      printErr() {},
    };
    createPlayerModule(m);
    this.api = new PlayerApi(m);
    this.quanta = 0;
    this.lastPlaying = '';
    this.lastTicks = -1;
    this.playing = [];
    this.paused = false;
    // The tune the position bar follows: the last one started, and the frame its play began.
    this.current = null;
    if (block) this.load(block, name);
    // Tunes (tune bytes) to start before the first quantum: an offline render begins with them.
    for (const t of [start ?? []].flat()) this.api.start(t);
  }

  load(bytes, name) {
    this.api.load(new Uint8Array(bytes), name);
    this.lastPlaying = '';
    this.current = null;
  }

  started(tuneByte) {
    this.current = { tune: tuneByte & 0x7f, tuneByte, startFrame: this.api.framesRendered() };
  }

  command(msg) {
    if (!this.api) return;
    try {
      switch (msg.type) {
        case Msg.load: this.load(msg.bytes, msg.name); break;
        case Msg.key: {
          const tune = this.api.key(msg.code);
          if (tune >= 0 && !this.api.playing().includes(tune & 0x7f)) this.fail();
          else if (tune >= 0) this.started(tune);
          break;
        }
        case Msg.start: if (!this.api.start(msg.tune)) this.fail(); else this.started(msg.tune); break;
        case Msg.stop: this.api.stop(msg.tune); break;
        case Msg.stopAll: this.api.stopAll(); break;
        case Msg.pause: this.paused = true; break;
        case Msg.resume: this.paused = false; break;
        case Msg.dcBlock: this.api.setDcBlock(msg.on); break;
        case Msg.seek: {
          // The tune alone from its start, replayed silently to the place.
          const tuneByte = msg.tune ?? this.current?.tuneByte;
          if (tuneByte === undefined) break;
          if (!this.api.seek(tuneByte, Math.max(0, Math.round(msg.frame)))) this.fail();
          else this.current = { tune: tuneByte & 0x7f, tuneByte, startFrame: 0 };
          break;
        }
        default: break;
      }
    } catch (e) {
      this.port.postMessage({ type: Msg.error, text: String(e) });
    }
    this.report(true);
  }

  fail() {
    const text = this.api.error();
    if (text) this.port.postMessage({ type: Msg.error, text });
  }

  // Tunes start and stop only in ticks and commands: their states are read again only then.
  report(force) {
    const ticks = this.api.ticks();
    const changed = force || ticks !== this.lastTicks;
    this.lastTicks = ticks;
    if (changed) {
      const playing = this.api.playing();
      const key = playing.join(',');
      if (key !== this.lastPlaying) force = true;
      this.lastPlaying = key;
      this.playing = playing;
    }
    if (!force && this.quanta % REPORT_QUANTA) return;
    const frame = this.api.framesRendered();
    this.port.postMessage({
      type: Msg.state,
      playing: this.playing,
      registers: this.api.registers(),
      frame,
      paused: this.paused,
      current: this.current ? { tune: this.current.tune, frames: frame - this.current.startFrame } : null,
    });
  }

  process(inputs, outputs) {
    if (!this.api) return true;
    const out = outputs[0][0];
    // Paused: silence, and the tunes' time stands still.
    if (this.paused) {
      out.fill(0);
      if (++this.quanta % REPORT_QUANTA === 0) this.report(true);
      return true;
    }
    const samples = this.api.render(out.length);
    for (let i = 0; i < out.length; ++i) out[i] = samples[i] / 32768;
    ++this.quanta;
    this.report(false);
    return true;
  }
}

registerProcessor('tune-player', TunePlayerProcessor);
