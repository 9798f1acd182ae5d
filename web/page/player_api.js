// The module's C interface (module/web_exports.cpp) as a JavaScript class: the page's worker,
// the audio worklet and the Node tests all go through it.
const decoder = typeof TextDecoder === 'function' ? new TextDecoder() : null;
const encoder = typeof TextEncoder === 'function' ? new TextEncoder() : null;

function utf8(bytes) {
  if (decoder) return decoder.decode(bytes);
  // The audio worklet's scope has no TextDecoder.
  let s = '';
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i++];
    let cp = b;
    if (b >= 0xf0) cp = ((b & 7) << 18) | ((bytes[i++] & 63) << 12) | ((bytes[i++] & 63) << 6) | (bytes[i++] & 63);
    else if (b >= 0xe0) cp = ((b & 15) << 12) | ((bytes[i++] & 63) << 6) | (bytes[i++] & 63);
    else if (b >= 0xc0) cp = ((b & 31) << 6) | (bytes[i++] & 63);
    s += String.fromCodePoint(cp);
  }
  return s;
}

function utf8Bytes(text) {
  if (encoder) return encoder.encode(text);
  return Uint8Array.from(unescape(encodeURIComponent(text)), (c) => c.charCodeAt(0));
}

export const CHIP_RATE = 49716;
export const PIT_HZ = 1193182;
export const PIT_PER_SAMPLE = 24;
export const PIT_PER_TICK = 23864;
// What the tester takes for space; a tune key returns its tune byte, other keys -1.
export const SPACE_KEY = -2;

// Chip samples that tuneblk render --seconds S writes for a tune still playing at S.
export function samplesForSeconds(seconds) {
  return Math.ceil(Math.round(seconds * PIT_HZ) / PIT_PER_SAMPLE);
}

export class PlayerApi {
  constructor(module) {
    this.m = module;
  }

  // Loads a block (the file's bytes); true when it can be played, else error() says why.
  load(bytes, name = 'block') {
    const nameBytes = utf8Bytes(name);
    const loaded = bytes.subarray(0, 65535);
    const p = this.m._wp_buffer(loaded.length + nameBytes.length);
    this.m.HEAPU8.set(loaded, p);
    this.m.HEAPU8.set(nameBytes, p + loaded.length);
    return this.m._wp_load(loaded.length, nameBytes.length, bytes.length) === 1;
  }

  tuneCount() { return this.m._wp_tune_count(); }
  info() { return JSON.parse(this.#checked(this.m._wp_info_json())); }
  infoText() { return this.#checked(this.m._wp_info_text()); }
  error() { return this.#text(this.m._wp_error()); }

  // The tester's keys (a character code as its keyboard sends it).
  key(code) { return this.m._wp_key(code); }
  tuneForKey(code) { return this.m._wp_key_tune(code); }
  start(tuneByte) { return this.m._wp_start(tuneByte) === 1; }
  stop(tune) { this.m._wp_stop(tune); }
  stopAll() { this.m._wp_stop_all(); }
  // The numbers of the tunes that play.
  playing() {
    const list = [];
    for (let w = 0; w < 4; ++w) {
      const bits = this.m._wp_playing(w) >>> 0;
      for (let b = 0; bits >>> b && b < 32; ++b) if ((bits >>> b) & 1) list.push(32 * w + b);
    }
    return list;
  }

  // The next n frames as 16-bit samples (a view into the module's memory, valid until the next call).
  render(n) {
    const p = this.m._wp_render(n);
    return new Int16Array(this.m.HEAPU8.buffer, p, n);
  }
  framesRendered() { return this.m._wp_frames_rendered(); }
  ticks() { return this.m._wp_ticks(); }
  // A copy of the chip's 256 registers.
  registers() {
    const p = this.m._wp_registers();
    return this.m.HEAPU8.slice(p, p + 256);
  }

  // tuneblk render's WAV of a tune and tuneblk export's VGM; null when it cannot be played.
  renderWav(tuneByte, plays = 1, seconds = 0) { return this.#bytes(this.m._wp_render_wav(tuneByte, plays, seconds)); }
  exportVgm(tuneByte, plays = 1) { return this.#bytes(this.m._wp_export_vgm(tuneByte, plays)); }

  #bytes(size) {
    if (!size) return null;
    const p = this.m._wp_result_data();
    return this.m.HEAPU8.slice(p, p + size);
  }

  #checked(size) {
    if (!size) throw new Error(this.error() || 'no report');
    return this.#text(size);
  }

  #text(size) {
    const p = this.m._wp_result_data();
    return utf8(this.m.HEAPU8.subarray(p, p + size));
  }
}
