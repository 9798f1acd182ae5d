// The worklet's two homes: a live AudioContext at the chip's rate (the browser resamples to the
// device), and an OfflineAudioContext at the same rate that runs the same worklet faster than
// real time (scripts/web-render, and the figures of the audio thread's load).
import { CHIP_RATE } from './player_api.js';
import { Msg } from './messages.js';

const WORKLET_URL = new URL('./worklet.js', import.meta.url);

function playerNode(context, wasmModule, block, name, start) {
  return new AudioWorkletNode(context, 'tune-player', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: { wasmModule, block, name, start },
  });
}

// The live player; commands go to node.port, reports come back on it. The worklet's output goes
// through the volume (gain) to the device; analyser hears what the device is given.
export async function createLivePlayer(wasmModule, block, name, onError) {
  const context = new AudioContext({ sampleRate: CHIP_RATE, latencyHint: 'interactive' });
  await context.audioWorklet.addModule(WORKLET_URL);
  const node = playerNode(context, wasmModule, block, name);
  node.onprocessorerror = () => onError?.('The audio worklet stopped with an error.');
  const gain = new GainNode(context, { gain: 1 });
  const analyser = new AnalyserNode(context, { fftSize: 2048 });
  node.connect(gain).connect(context.destination);
  gain.connect(analyser);
  if (context.state !== 'running') await context.resume();
  return { context, node, gain, analyser };
}

// The tune (a tune byte: bit 7 repeating; or a list of them) played from time 0 for the given frames through the
// worklet; its output as 16-bit samples, and how long the rendering took.
export async function renderOffline(wasmModule, block, name, tuneByte, frames) {
  const context = new OfflineAudioContext({ numberOfChannels: 1, length: frames, sampleRate: CHIP_RATE });
  await context.audioWorklet.addModule(WORKLET_URL);
  const node = playerNode(context, wasmModule, block, name, tuneByte);
  let failed = null;
  node.onprocessorerror = (e) => { failed = e.message || 'the audio worklet failed'; };
  node.port.onmessage = (e) => { if (e.data.type === Msg.error) failed = e.data.text; };
  node.connect(context.destination);
  const t0 = performance.now();
  const buffer = await context.startRendering();
  if (failed) throw new Error(failed);
  const ms = performance.now() - t0;
  const data = buffer.getChannelData(0);
  const samples = new Int16Array(data.length);
  for (let i = 0; i < data.length; ++i) samples[i] = Math.round(data[i] * 32768);
  return { samples, ms };
}
