// The page: opens songs (list, drop, file picker, ?song=URL), plays them through the audio
// worklet, and draws the player's screen from the worklet's snapshots 20 times a second.
import { instantiate } from './wasm.js';

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const ctx2d = canvas.getContext('2d');
const image = ctx2d.createImageData(640, 400);

// Player key symbols (SDL's) of the keys the page takes.
const NAMED_KEYS = {
  Backspace: 8, Tab: 9, Enter: 13, Escape: 27, Space: 32,
  ArrowUp: 273, ArrowDown: 274, ArrowRight: 275, ArrowLeft: 276,
};
const SCREEN_KEYS = new Set([9, 273, 274]); // the screen's own; the rest go to the engine

const page = {
  passes: 0,
  screenKeys: [],
  frozen: false,
  generation: 0,
  songName: '',
  playing: false,
  message: '',
  snapshots: 0,
  lastMute: 0,
};
window.quandorPage = page;

let q; // the page's instance: song checks, song information, the screen
let wasmBytes;
let audio; // AudioContext and worklet node, made once
let node;
let demoSongs = [];
let snapshotPtr = 0;
const keyQueue = [];

function showMessage(text) {
  page.message = text;
  $('message').textContent = text;
}

function keySymbol(e) {
  if (NAMED_KEYS[e.code] !== undefined) return NAMED_KEYS[e.code];
  if (/^Key[A-Z]$/.test(e.code)) return e.code.charCodeAt(3) + 32;
  if (/^Digit[0-9]$/.test(e.code)) return e.code.charCodeAt(5);
  return 0;
}

async function ensureAudio() {
  if (audio) return;
  audio = new AudioContext({ sampleRate: 48000 });
  await audio.audioWorklet.addModule('worklet.js');
  node = new AudioWorkletNode(audio, 'quandor', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { wasm: wasmBytes, playing: false },
  });
  node.port.onmessage = (e) => onWorklet(e.data);
  node.connect(audio.destination);
}

function onWorklet(m) {
  if (m.generation !== page.generation) return; // from a song since replaced
  if (m.type === 'snapshot') {
    q.u8.set(m.bytes, snapshotPtr);
    q.web_screen_apply(snapshotPtr);
    page.snapshots++;
    page.lastMute = m.bytes[15];
  }
}

// Checks the bytes with the library; a refused song leaves everything as it was.
async function openSong(bytes, name, play) {
  const p = q.copyIn(bytes);
  const detail = q.malloc(256);
  const error = q.quandor_check_memory(p, bytes.length, detail, 256);
  if (error !== 0) {
    showMessage(`${name}: ${q.text(q.quandor_error_text(error))}`);
    q.free(p);
    q.free(detail);
    return false;
  }
  q.free(detail);
  const errorPtr = q.malloc(4);
  const song = q.quandor_open_memory(p, bytes.length, errorPtr);
  q.free(errorPtr);
  q.free(p);
  if (!song) return false;
  await ensureAudio();
  page.generation++;
  page.songName = name;
  const namePtr = q.copyIn(new TextEncoder().encode(name + '\0'));
  q.web_screen_start(song, namePtr);
  page.passes = 0; // passes of this song's screen
  page.screenKeys = []; // [pass, key] of the keys the screen handled itself
  q.free(namePtr);
  q.quandor_close(song);
  showMessage('');
  node.port.postMessage({ type: 'open', song: bytes.slice().buffer, generation: page.generation, play });
  setPlaying(play);
  return true;
}

function setPlaying(on) {
  page.playing = on;
  $('play').textContent = on ? 'Pause' : 'Play';
  if (node) node.port.postMessage({ type: 'play', playing: on });
  if (on && audio && audio.state !== 'running') {
    // Browsers start sound only after a gesture; until then the song waits for Play.
    audio.resume().catch(() => {});
    setTimeout(() => {
      if (audio.state !== 'running' && page.playing) {
        setPlaying(false);
        showMessage('Press Play to start the sound.');
      }
    }, 1000);
  }
}

async function openUrl(url, play) {
  const name = decodeURIComponent(url.split('/').pop());
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    return openSong(new Uint8Array(await response.arrayBuffer()), name, play);
  } catch (err) {
    showMessage(`${name}: ${err.message}`);
    return false;
  }
}

function pass() {
  if (page.frozen) return;
  let key = keyQueue.shift() || [0, 0];
  if (key[0] && !SCREEN_KEYS.has(key[0])) {
    if (node) node.port.postMessage({ type: 'key', symbol: key[0], modifiers: key[1] });
    if (key[0] === 13 && key[1] & 0x0300) toggleFullScreen();
    key = [0, 0];
  }
  if (key[0]) page.screenKeys.push([page.passes, key[0]]);
  q.web_screen_pass(key[0]);
  page.passes++;
  draw();
}

const palette = [];
function draw() {
  const pixels = q.u8.subarray(q.web_screen_pixels(), q.web_screen_pixels() + 640 * 400);
  const data = image.data;
  for (let i = 0, j = 0; i < pixels.length; i++, j += 4) {
    const c = palette[pixels[i] & 15];
    data[j] = c[0];
    data[j + 1] = c[1];
    data[j + 2] = c[2];
    data[j + 3] = 255;
  }
  ctx2d.putImageData(image, 0, 0);
}

// Whole multiples of 640x400 only, so every character cell stays sharp.
function fit() {
  const scale = Math.max(1, Math.floor(Math.min((window.innerWidth - 16) / 640,
                                                (window.innerHeight - 120) / 400)));
  canvas.style.width = `${640 * scale}px`;
  canvas.style.height = `${400 * scale}px`;
}

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else canvas.requestFullscreen().catch(() => {});
}

async function nextDemo() {
  if (!demoSongs.length) return;
  const i = (demoSongs.indexOf(page.songName) + 1) % demoSongs.length;
  await openUrl(`songs/${demoSongs[i]}`, true);
}

async function main() {
  wasmBytes = await (await fetch('quandor.wasm')).arrayBuffer();
  q = await instantiate(await WebAssembly.compile(wasmBytes));
  snapshotPtr = q.malloc(q.web_snapshot_size());
  q.web_screen_init();
  const pal = q.u8.slice(q.web_screen_palette(), q.web_screen_palette() + 64);
  for (let i = 0; i < 16; i++) palette.push([pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]]);
  fit();
  window.addEventListener('resize', fit);

  document.addEventListener('keydown', (e) => {
    const symbol = keySymbol(e);
    if (!symbol || e.target.tagName === 'INPUT') return;
    e.preventDefault();
    keyQueue.push([symbol, (e.shiftKey ? 0x0001 : 0) | (e.altKey ? 0x0100 : 0)]);
  });
  $('play').addEventListener('click', async () => {
    if (!page.songName) return nextDemo();
    if (page.message === 'Press Play to start the sound.') showMessage('');
    setPlaying(!page.playing);
  });
  $('next').addEventListener('click', nextDemo);
  $('file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (file) await openSong(new Uint8Array(await file.arrayBuffer()), file.name, true);
    e.target.value = '';
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    const file = e.dataTransfer.files[0];
    if (file) await openSong(new Uint8Array(await file.arrayBuffer()), file.name, true);
  });

  try {
    demoSongs = (await (await fetch('songs/index.txt')).text()).split('\n').filter(Boolean);
  } catch {
    demoSongs = [];
  }
  for (const name of demoSongs) {
    const a = document.createElement('a');
    a.href = `?song=songs/${encodeURIComponent(name)}`;
    a.textContent = name;
    a.addEventListener('click', (e) => {
      e.preventDefault();
      openUrl(`songs/${name}`, true);
    });
    $('list').append(a);
  }

  setInterval(pass, 50);
  const params = new URLSearchParams(location.search);
  const song = params.get('song');
  if (song) {
    const autoplay = params.get('autoplay') === '1';
    await openUrl(song, autoplay);
  }
  page.ready = true;
}

// Renders seconds of a song through the worklet in an OfflineAudioContext (for checks and
// measurements): returns the frames as 16-bit samples and the time the render took.
page.renderOffline = async (url, seconds, keys = []) => {
  const song = await (await fetch(url)).arrayBuffer();
  const frames = Math.round(seconds * 48000);
  const offline = new OfflineAudioContext(2, frames, 48000);
  await offline.audioWorklet.addModule('worklet.js');
  const n = new AudioWorkletNode(offline, 'quandor', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { wasm: wasmBytes, song, playing: true, keys },
  });
  n.connect(offline.destination);
  const start = performance.now();
  const buffer = await offline.startRendering();
  const ms = performance.now() - start;
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  const s16 = new Int16Array(2 * frames);
  let inexact = 0;
  for (let i = 0; i < frames; i++) {
    const l = left[i] * 32768;
    const r = right[i] * 32768;
    if (!Number.isInteger(l) || !Number.isInteger(r)) inexact++;
    s16[2 * i] = l;
    s16[2 * i + 1] = r;
  }
  return { s16, ms, inexact };
};

page.freeze = () => {
  page.frozen = true;
};

main().catch((err) => showMessage(`The page could not start: ${err.message}`));
