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
    const loaded = bytes.subarray(0, 65535);
    const nameLength = this.#put(loaded, name);
    return this.m._wp_load(loaded.length, nameLength, bytes.length) === 1;
  }

  // What a file is, as tuneblk names it: { kind: 'block' | 'midi' | 'bank' | 'sbi' | 'other',
  // message } (message: tuneblk info's words for a file that is not a block).
  identify(bytes, name) {
    const nameLength = this.#put(bytes, name);
    return JSON.parse(this.#checked(this.m._wp_identify(bytes.length, nameLength)));
  }

  // The builder: MIDI files in order, and a bank (one OP2/GENMIDI or WAD file, or SBI files).
  buildClear() { this.m._wp_build_clear(); }
  buildAdd(kind, bytes, name) {
    const code = { midi: 0, bank: 1, sbi: 2 }[kind];
    if (code === undefined) throw new Error(`the builder takes no ${kind} files`);
    const nameLength = this.#put(bytes, name);
    if (this.m._wp_build_add(code, bytes.length, nameLength) !== 1) throw new Error(this.error());
  }
  // tuneblk build with options { mode, pack, cut, late, fit: [...], output }: { ok, report: [lines],
  // error, notes: [lines], block } (block: the file's bytes, when ok).
  build(options = {}) {
    const json = utf8Bytes(JSON.stringify(options));
    const p = this.m._wp_buffer(json.length);
    this.m.HEAPU8.set(json, p);
    const result = JSON.parse(this.#checked(this.m._wp_build(json.length)));
    if (result.ok) result.block = this.#bytes(this.m._wp_build_block());
    return result;
  }

  tuneCount() { return this.m._wp_tune_count(); }
  info() { return JSON.parse(this.#checked(this.m._wp_info_json())); }
  infoText() { return this.#checked(this.m._wp_info_text()); }
  error() { return this.#text(this.m._wp_error()); }
  // What the last save warned of, in tuneblk's words ('' when nothing): a tune cut at the hour.
  warning() { return this.#text(this.m._wp_warning()); }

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

  // tuneblk render's WAV of a tune; null when it cannot be played. With onPiece, the samples go
  // to it in pieces of about a megabyte as they are made, and what returns is the header that
  // goes before them; without, the whole file.
  renderWav(tuneByte, plays = 1, seconds = 0, onPiece = null) {
    const pieces = [];
    this.m.onPiece = onPiece ?? ((piece) => pieces.push(piece));
    try {
      const header = this.#bytes(this.m._wp_render_wav(tuneByte, plays, seconds));
      if (!header || onPiece) return header;
      const file = new Uint8Array(pieces.reduce((n, p) => n + p.length, header.length));
      let at = 0;
      for (const p of [header, ...pieces]) { file.set(p, at); at += p.length; }
      return file;
    } finally {
      this.m.onPiece = null;
    }
  }
  // The chip's DC taken away as a card's coupling capacitor does (tuneblk render --dc-block), in
  // the live output and in the WAVs made from here on.
  setDcBlock(on) { this.m._wp_set_dc_block(on ? 1 : 0); }
  // tuneblk export's VGM and DRO; null when the tune cannot be played.
  exportVgm(tuneByte, plays = 1) { return this.#bytes(this.m._wp_export_log(tuneByte, plays, 0)); }
  exportDro(tuneByte, plays = 1) { return this.#bytes(this.m._wp_export_log(tuneByte, plays, 1)); }

  // The tune alone at frame of its play, as tuneblk play seeks (replayed silently to there).
  seek(tuneByte, frame) { return this.m._wp_seek(tuneByte, frame) === 1; }

  // The bytes, then the name's UTF-8, in the module's input buffer; the name's length.
  #put(bytes, name) {
    const nameBytes = utf8Bytes(name);
    const p = this.m._wp_buffer(bytes.length + nameBytes.length);
    this.m.HEAPU8.set(bytes, p);
    this.m.HEAPU8.set(nameBytes, p + bytes.length);
    return nameBytes.length;
  }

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
