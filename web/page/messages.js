// The names of the messages between the page, its worker and its audio worklet, defined once.
export const Msg = Object.freeze({
  // page -> worker (each answered by a reply with the request's id)
  module: 'module',    // the compiled module, first of all
  identify: 'identify',  // what a file is, in tuneblk's words
  load: 'load',        // a block: its info (also page -> worklet: the block to play)
  check: 'check',      // whether a tune starts from a block
  build: 'build',      // MIDI files (and a bank) into a block
  wav: 'wav',          // a tune's WAV: its pieces come as wavPiece messages before the reply
  vgm: 'vgm',
  dro: 'dro',
  wavPiece: 'wavPiece',  // worker -> page
  // page -> worklet
  key: 'key',
  start: 'start',
  stop: 'stop',
  stopAll: 'stopAll',
  pause: 'pause',
  resume: 'resume',
  seek: 'seek',
  dcBlock: 'dcBlock',  // also page -> worker, with a WAV request
  // worklet -> page
  state: 'state',
  error: 'error',
});
