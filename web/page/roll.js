// What the chip plays, drawn from its registers as the worklet last saw them: a piano roll of
// the nine melodic voices scrolling right to left, and the five drums of percussive mode.
import { CHIP_RATE } from './player_api.js';

const VOICES = 9;
// The drums as voices 6 to 10, numbered as tuneblk numbers them: bits 4..0 of register 0xBD.
const DRUMS = ['6 bass drum', '7 snare', '8 tom-tom', '9 cymbal', '10 hi-hat'];
const LOW_NOTE = 24;
const HIGH_NOTE = 108;
const COLOURS = ['#f0b429', '#4fc3f7', '#81c784', '#e57373', '#ba68c8', '#ffb74d', '#4db6ac', '#f06292', '#aed581'];
const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

// Voice v's MIDI note (fractional) and key-on state from the chip's registers.
export function voiceNotes(regs) {
  const voices = [];
  const rhythm = (regs[0xbd] & 0x20) !== 0;
  for (let v = 0; v < VOICES; ++v) {
    const b = regs[0xb0 + v];
    const fnum = ((b & 3) << 8) | regs[0xa0 + v];
    const block = (b >> 2) & 7;
    const on = (b & 0x20) !== 0 && fnum > 0 && !(rhythm && v >= 6);
    const hz = (fnum * CHIP_RATE) / 2 ** (20 - block);
    voices.push({ on, note: hz > 0 ? 69 + 12 * Math.log2(hz / 440) : 0 });
  }
  const drums = DRUMS.map((name, i) => ({ name, on: rhythm && (regs[0xbd] & (0x10 >> i)) !== 0 }));
  return { voices, drums, rhythm };
}

export function noteName(note) {
  const n = Math.round(note);
  return `${NAMES[((n % 12) + 12) % 12]}${Math.floor(n / 12) - 1}`;
}

export class Roll {
  constructor(canvas) {
    this.canvas = canvas;
    this.g = canvas.getContext('2d');
    this.regs = new Uint8Array(256);
    this.label = 200;
    this.clear();
  }

  clear() {
    const { g, canvas } = this;
    g.fillStyle = '#0c0d10';
    g.fillRect(0, 0, canvas.width, canvas.height);
  }

  update(regs) { this.regs = regs; }

  // One animation frame: the roll moves by step pixels and the current notes are drawn at its right.
  draw(step = 2) {
    const { g, canvas, label } = this;
    const w = canvas.width;
    const h = canvas.height;
    const drumRows = 5 * 17;
    const rollH = h - drumRows - 6;
    g.drawImage(canvas, label + step, 0, w - label - step, h, label, 0, w - label - step, h);
    g.fillStyle = '#0c0d10';
    g.fillRect(w - step, 0, step, h);
    g.fillRect(0, 0, label, h);
    const state = voiceNotes(this.regs);
    const y = (note) => rollH - ((note - LOW_NOTE) / (HIGH_NOTE - LOW_NOTE)) * rollH;
    g.font = '15px ui-monospace, monospace';
    state.voices.forEach((v, i) => {
      if (state.rhythm && i >= 6) return;  // channels 6 to 8 sound the drums (voices 6 to 10) below
      g.fillStyle = v.on ? COLOURS[i] : '#3a3f48';
      g.fillText(`${i} ${v.on ? noteName(v.note) : '-'}`, 6 + (i % 3) * 64, 20 + Math.floor(i / 3) * 22);
      if (v.on && v.note >= LOW_NOTE && v.note <= HIGH_NOTE) g.fillRect(w - step, y(v.note) - 2, step, 4);
    });
    state.drums.forEach((d, i) => {
      const top = rollH + 6 + i * 17;
      g.fillStyle = d.on ? COLOURS[i] : '#3a3f48';
      g.fillText(d.name, 6, top + 14);
      if (d.on) g.fillRect(w - step, top + 3, step, 11);
    });
    g.fillStyle = '#2a2e36';
    g.fillRect(label, rollH + 2, w - label, 1);
  }
}
