// The audio worklet: its own instance of the engine renders the song's 48000 Hz frames as
// floats (each the 16-bit sample divided by 32768), 128 frames per call, and after every 2048
// frames posts what the screen shows (the player's buffer size, about 23 times a second).
import { instantiateSync } from './wasm.js';

const SNAPSHOT_FRAMES = 2048;

class QuandorProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.q = instantiateSync(new WebAssembly.Module(o.wasm));
    this.frames = this.q.malloc(2 * 128 * 4);
    this.snapSize = this.q.web_snapshot_size();
    this.snap = this.q.malloc(this.snapSize);
    this.playing = !!o.playing;
    this.hasSong = false;
    this.generation = 0;
    this.sinceSnapshot = 0;
    if (o.song) this.open(new Uint8Array(o.song), 0);
    for (const [symbol, modifiers] of o.keys || []) this.q.web_key(symbol, modifiers);
    this.port.onmessage = (e) => this.onMessage(e.data);
  }

  open(bytes, generation) {
    const p = this.q.copyIn(bytes);
    const error = this.q.web_open(p, bytes.length);
    this.q.free(p);
    if (error === 0) {
      this.hasSong = true;
      this.generation = generation;
      this.sinceSnapshot = 0;
    }
    return error;
  }

  onMessage(m) {
    if (m.type === 'open') {
      const error = this.open(new Uint8Array(m.song), m.generation);
      this.playing = m.play;
      this.port.postMessage({ type: 'opened', generation: m.generation, error });
      this.postSnapshot();
    } else if (m.type === 'play') {
      this.playing = m.playing;
    } else if (m.type === 'key') {
      this.q.web_key(m.symbol, m.modifiers);
      this.postSnapshot();
    }
  }

  postSnapshot() {
    if (!this.hasSong) return;
    this.q.web_snapshot(this.snap);
    const bytes = this.q.u8.slice(this.snap, this.snap + this.snapSize);
    this.port.postMessage({ type: 'snapshot', generation: this.generation, bytes }, [bytes.buffer]);
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.playing || !this.hasSong || out.length < 2) return true;
    const n = out[0].length;
    const got = this.q.web_render(this.frames, n);
    const f = new Float32Array(this.q.memory.buffer, this.frames, 2 * got);
    const left = out[0];
    const right = out[1];
    for (let i = 0; i < got; i++) {
      left[i] = f[2 * i];
      right[i] = f[2 * i + 1];
    }
    this.sinceSnapshot += got;
    if (this.sinceSnapshot >= SNAPSHOT_FRAMES) {
      this.sinceSnapshot -= SNAPSHOT_FRAMES;
      this.postSnapshot();
    }
    return true;
  }
}

registerProcessor('quandor', QuandorProcessor);
