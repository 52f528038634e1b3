// Loads quandor.wasm (the engine's C API and the player's screen code) and gives its exports
// with views of its memory. The module imports only two functions, provided here.
function importsFor(state) {
  return {
    env: {
      emscripten_notify_memory_growth() {
        state.refresh();
      },
    },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`quandor.wasm stopped (${code})`);
      },
      // An empty environment: the page has no variables to give.
      environ_sizes_get(countPtr, sizePtr) {
        const view = new DataView(state.memory.buffer);
        view.setUint32(countPtr, 0, true);
        view.setUint32(sizePtr, 0, true);
        return 0;
      },
      environ_get() {
        return 0;
      },
    },
  };
}

function wrap(instance, state) {
  const q = { ...instance.exports };
  state.memory = q.memory;
  state.refresh = () => {
    q.u8 = new Uint8Array(q.memory.buffer);
  };
  state.refresh();
  q._initialize();
  q.copyIn = (bytes) => {
    const p = q.malloc(Math.max(1, bytes.length));
    q.u8.set(bytes, p);
    return p;
  };
  q.text = (p) => {
    let end = p;
    while (q.u8[end]) end++;
    return new TextDecoder().decode(q.u8.subarray(p, end));
  };
  return q;
}

// Synchronous, for the audio worklet (which cannot wait for a promise before rendering).
export function instantiateSync(module) {
  const state = {};
  return wrap(new WebAssembly.Instance(module, importsFor(state)), state);
}

// For the page.
export async function instantiate(module) {
  const state = {};
  return wrap(await WebAssembly.instantiate(module, importsFor(state)), state);
}
