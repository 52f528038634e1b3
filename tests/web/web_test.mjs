// Drives the web page in headless chromium: audio against quandor-tool render byte for byte,
// the canvas against the desktop screen code pixel for pixel, a refused song, and the keys.
// Started by run.sh with SITE (the built page), NODE_DIR (puppeteer-core), WORK, QUANDOR_TOOL
// and WEB_SCREEN_REF. With --measure it only prints the worklet's rendering speed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const { SITE, NODE_DIR, WORK, QUANDOR_TOOL, WEB_SCREEN_REF } = process.env;
const puppeteer = createRequire(path.join(NODE_DIR, 'package.json'))('puppeteer-core');
const measure = process.argv.includes('--measure');

let failures = 0;
function check(name, ok, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
  if (!ok) failures++;
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.txt': 'text/plain', '.sng': 'application/octet-stream' };
function serve(root) {
  const server = http.createServer((req, res) => {
    const file = path.join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const target = file.endsWith('/') ? path.join(file, 'index.html') : file;
    if (!target.startsWith(root) || !fs.existsSync(target) || fs.statSync(target).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(target)] || 'application/octet-stream' });
    fs.createReadStream(target).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const server = await serve(SITE);
const base = `http://127.0.0.1:${server.address().port}/`;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quandor-chromium-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: 'new',
  userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--no-first-run',
         '--autoplay-policy=no-user-gesture-required'],
});

async function openPage(query = '') {
  const page = await browser.newPage();
  page.on('pageerror', (err) => check('no page error', false, err.message));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') console.log(`page ${m.type()}: ${m.text()}`);
  });
  await page.goto(base + query);
  try {
    await page.waitForFunction(() => window.quandorPage && window.quandorPage.ready, { timeout: 60000 });
  } catch (err) {
    throw new Error(`${query}: the page did not start: ${await page.evaluate(
      () => document.getElementById('message').textContent)}`);
  }
  return page;
}

// Frames of a song rendered by the worklet in an OfflineAudioContext, as s16le bytes.
async function renderInPage(page, song, seconds, keys = []) {
  const r = await page.evaluate(async (url, s, k) => {
    const { s16, ms, inexact } = await window.quandorPage.renderOffline(url, s, k);
    const bytes = new Uint8Array(s16.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return { data: btoa(text), ms, inexact };
  }, `songs/${song}`, seconds, keys);
  return { ...r, data: Buffer.from(r.data, 'base64') };
}

function toolRender(song, frames, extra = []) {
  const out = path.join(WORK, `${song}.${extra.join('')}.raw`);
  execFileSync(QUANDOR_TOOL, ['render', '--frames', String(frames), ...extra,
                              path.join(SITE, 'songs', song), out]);
  return fs.readFileSync(out);
}

const songs = fs.readFileSync(path.join(SITE, 'songs/index.txt'), 'utf8').split('\n').filter(Boolean);

try {
  const page = await openPage();
  if (measure) {
    // The 8-channel demo, 60 s through the worklet: rendering time per second of sound.
    const seconds = 60;
    const r = await renderInPage(page, 'demo.sng', seconds);
    const cpu = r.ms / (seconds * 1000);
    console.log(`worklet: ${seconds} s of demo.sng (8 channels) in ${r.ms.toFixed(0)} ms: ` +
                `${(100 * cpu).toFixed(2)}% of one core, ${(1 / cpu).toFixed(0)}x real time`);
  } else {
    // Everything the page transfers besides the songs, compressed as a server would.
    let transfer = 0;
    for (const f of fs.readdirSync(SITE)) {
      if (fs.statSync(path.join(SITE, f)).isFile()) {
        transfer += zlib.gzipSync(fs.readFileSync(path.join(SITE, f)), { level: 9 }).length;
      }
    }
    check(`page transfer ${transfer} bytes gzip-compressed, under 300 KB`, transfer < 300 * 1024);

    // Audio: each demo song's first 10 seconds, through the same worklet code.
    for (const song of songs) {
      const r = await renderInPage(page, song, 10);
      const ref = toolRender(song, 480000);
      check(`${song}: every float is a 16-bit sample / 32768`, r.inexact === 0, `${r.inexact} not`);
      check(`${song}: 10 s through the worklet equal quandor-tool render`, r.data.equals(ref),
            `${r.data.length} bytes against ${ref.length}`);
    }
    // The mute key for channel 1 ('i') gives the tool's --mute 1, and does silence something.
    const muted = await renderInPage(page, 'pocket.sng', 10, [[105, 0]]);
    const refMuted = toolRender('pocket.sng', 480000, ['--mute', '1']);
    check('mute key i: render equals quandor-tool render --mute 1', muted.data.equals(refMuted));
    check('mute key i: channel 1 was sounding', !refMuted.equals(toolRender('pocket.sng', 480000)));
    await page.close();

    // The screen: a song loaded and paused at its start against the desktop screen code;
    // the last song also after Tab, in the scope view.
    for (const [song, key] of [...songs.map((s) => [s, '']), [songs[songs.length - 1], 'Tab']]) {
      const p = await openPage(`?song=songs/${song}`);
      await p.waitForFunction(() => window.quandorPage.passes >= 8 && window.quandorPage.snapshots >= 1);
      if (key) {
        await p.focus('#screen');
        await p.keyboard.press(key);
        await p.waitForFunction(() => window.quandorPage.screenKeys.length === 1 &&
                                window.quandorPage.passes > window.quandorPage.screenKeys[0][0] + 3);
      }
      const { passes, keys } = await p.evaluate(() => {
        window.quandorPage.freeze();
        return { passes: window.quandorPage.passes, keys: window.quandorPage.screenKeys };
      });
      const pixels = Buffer.from(await p.evaluate(() => {
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, 0, 640, 400).data;
        const rgb = [];
        for (let i = 0; i < d.length; i += 4) rgb.push(d[i], d[i + 1], d[i + 2]);
        return rgb;
      }));
      const refFile = path.join(WORK, `${song}.rgb`);
      execFileSync(WEB_SCREEN_REF, [song, String(passes), refFile, ...(keys.length ? keys[0].map(String) : [])],
                   { cwd: path.join(SITE, 'songs') });
      const ref = fs.readFileSync(refFile);
      let differ = 0;
      let first = '';
      for (let i = 0; i < ref.length; i += 3) {
        if (ref[i] !== pixels[i] || ref[i + 1] !== pixels[i + 1] || ref[i + 2] !== pixels[i + 2]) {
          if (!differ) first = ` (first at x ${(i / 3) % 640}, y ${Math.floor(i / 3 / 640)})`;
          differ++;
        }
      }
      check(`${song}: canvas after ${passes} passes${key ? ` and ${key}` : ''} equals the desktop screen`, differ === 0,
            `${differ} pixels differ${first}`);
      const scale = await p.evaluate(() => parseInt(document.getElementById('screen').style.width, 10) / 640);
      check(`${song}: canvas scaled by a whole multiple`, Number.isInteger(scale) && scale >= 1, `${scale}`);
      await p.close();
    }

    // A dropped garbage file: the library's reason, and the page goes on with the next song.
    const live = await openPage('?song=songs/pocket.sng&autoplay=1');
    await live.waitForFunction(() => window.quandorPage.snapshots > 3, { timeout: 30000 });
    check('autoplay: playing without a gesture', await live.evaluate(() => window.quandorPage.playing));
    const drop = (name, bytes) => live.evaluate((n, b) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(b)], n));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, name, bytes);
    await drop('garbage.sng', [...Buffer.from('this is not a song at all, just words')]);
    await live.waitForFunction(() => window.quandorPage.message !== '');
    const state = await live.evaluate(() => ({ ...window.quandorPage }));
    check('garbage drop: the library\'s reason shown',
          state.message === 'garbage.sng: not a song: magic is not QTN', state.message);
    check('garbage drop: the song before plays on', state.songName === 'pocket.sng' && state.playing);
    await drop('tidepool.sng', [...fs.readFileSync(path.join(SITE, 'songs/tidepool.sng'))]);
    await live.waitForFunction(() => window.quandorPage.songName === 'tidepool.sng' &&
                               window.quandorPage.message === '');
    const before = await live.evaluate(() => window.quandorPage.snapshots);
    await live.waitForFunction((n) => window.quandorPage.snapshots > n + 3, {}, before);
    check('after the garbage: the next song plays', true);

    // Live keys: i mutes channel 1 in the worklet's engine; Tab turns the lower view to the
    // scope (light-grey frame line at pixel row 391, the trace in green around row 264).
    await live.focus('#screen');
    await live.keyboard.press('i');
    await live.waitForFunction(() => (window.quandorPage.lastMute & 1) === 1);
    check('key i: channel 1 muted in the playing engine', true);
    await live.keyboard.press('Tab');
    await new Promise((r) => setTimeout(r, 400));
    const scope = await live.evaluate(() => {
      const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
      const px = (x, y) => [d[(y * 640 + x) * 4], d[(y * 640 + x) * 4 + 1], d[(y * 640 + x) * 4 + 2]].join();
      let grey = 0;
      let green = 0;
      let text = 0;
      for (let x = 0; x < 640; x++) {
        if (px(x, 391) === '192,192,192' || px(x, 391) === '255,0,0' || px(x, 391) === '0,128,0') grey++;
        for (let y = 137; y < 391; y++) {
          const c = px(x, y);
          if (c === '0,128,0') green++;
          else if (c !== '0,0,0' && c !== '255,0,0') text++;
        }
      }
      return { grey, green, text };
    });
    check('Tab: the scope view is shown', scope.grey === 640 && scope.green >= 600 && scope.text === 0,
          JSON.stringify(scope));

    // The buttons: pause holds the song where it is, play goes on; the next demo song keeps
    // the mutes, as the player keeps them from one song to the next.
    const count = () => live.evaluate(() => window.quandorPage.snapshots);
    await live.click('#play');
    await new Promise((r) => setTimeout(r, 300));
    const paused = await count();
    await new Promise((r) => setTimeout(r, 700));
    check('pause button: the song stops', !(await live.evaluate(() => window.quandorPage.playing)) &&
          (await count()) === paused);
    await live.click('#play');
    await live.waitForFunction((n) => window.quandorPage.snapshots > n + 2, {}, paused);
    check('play button: the song goes on', await live.evaluate(() => window.quandorPage.playing));
    await live.click('#next');
    await live.waitForFunction(() => window.quandorPage.songName !== 'tidepool.sng');
    const next = await live.evaluate(() => window.quandorPage.snapshots);
    await live.waitForFunction((n) => window.quandorPage.snapshots > n + 2, {}, next);
    check('next button: the next demo song plays, channel 1 still muted',
          await live.evaluate(() => window.quandorPage.playing && (window.quandorPage.lastMute & 1) === 1));
    await live.close();
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
if (failures) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
