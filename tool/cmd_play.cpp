// play: a playlist through the sound device, with a status display and keys on a terminal, one
// line per song otherwise, or into one file with --output.
#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "playback/callback.h"
#include "playback/device.h"
#include "tool/lib/audio_file.h"
#include "tool/lib/audio_tags.h"
#include "tool/lib/command.h"
#include "tool/lib/output_chain.h"
#include "tool/lib/output_file.h"
#include "tool/lib/play_status.h"
#include "tool/lib/play_stream.h"
#include "tool/lib/playlist.h"
#include "tool/lib/render.h"
#include "tool/lib/song_file.h"
#include "tool/lib/terminal.h"

namespace quandor::tool {
namespace {

// Help text for play, handed with Run to the Registration at the end of the file.
const char kUsage[] =
    "Usage: quandor-tool play [OPTIONS] SONG|DIRECTORY...\n"
    "Plays songs one after another through the sound device (SDL_AUDIODRIVER chooses it).\n"
    "A directory gives its .sng files (any letter case) in natural order (song2 before song10).\n"
    "Each song plays once through and its loops, fades out and the next one starts.\n"
    "\n"
    "  -r, --recursive  take the songs of subdirectories too\n"
    "  --shuffle        play the list in a random order\n"
    "  --seed N         the order --shuffle makes (the same N, the same order)\n"
    "  --repeat         start over after the last song\n"
    "  --loops N        after once through, N more times from the loop row (default 1), or\n"
    "                   inf to play each song forever; as in render\n"
    "  --fade S         fade the last S seconds of each song out linearly (default 3); as in\n"
    "                   render\n"
    "  --output OUT     render the whole playlist into OUT instead of the device: the format\n"
    "                   by OUT's extension, - for raw frames on standard output; byte for byte\n"
    "                   what the device would get\n"
    "\n"
    "With --output, as in render (a one-song playlist gives what render gives for the song\n"
    "with the same --loops and --fade):\n"
    "  --format F       raw, wav, flac, ogg, opus or mp3 (with OUT '-' too)\n"
    "  --bits B         16, 24 or 32f (32f wav only) for wav and flac (default 16)\n"
    "  --quality Q      0 (smallest) to 10 (best), lossy formats and flac (default 5)\n"
    "  --rate R         resample to R frames per second, 8000 to 192000\n"
    "  --gain DB        change the level by DB decibels; clipped samples are reported\n"
    "  --dc-block       remove the synth's DC offset (5 Hz high-pass from the first frame)\n"
    "  --normalize      set the gain for -18 LUFS integrated over the whole playlist\n"
    "  --replaygain     REPLAYGAIN_TRACK_GAIN and _PEAK tags of the whole playlist (flac, ogg,\n"
    "                   opus); samples unchanged\n"
    "  --no-tags        no tags. By default a one-song playlist is tagged as render tags the\n"
    "                   song; a playlist of several songs is not tagged\n"
    "--normalize, --replaygain, --rate, a lossy format and a format other than raw on '-' need\n"
    "the length or the loudness first: the playlist is then rendered more than once.\n"
    "\n"
    "  --               ends the options (for names that start with '-')\n"
    "\n"
    "On a terminal a status display shows the song and its message, position, loops and one\n"
    "meter per channel, and keys act at once:\n"
    "  space pause or resume, n next song, p previous song, Left/Right 5 seconds back or on,\n"
    "  Up/Down 60 seconds on or back, 1-8 mute or unmute a channel, b boost, x c v harmonic\n"
    "  preset 1 2 3, + and - volume by 1 dB (after the engine), q or Escape quit.\n"
    "Otherwise one line per song goes to standard error as it starts.\n"
    "QUANDOR_PRECALC=MS sets the sound device's buffering, as for quandor.\n"
    "A song that cannot be read or is refused is reported in one line and skipped.\n"
    "Exit status: 0 played, 1 a song skipped or the device failed, 2 bad usage (an empty\n"
    "playlist included); 128+N on signal N.\n";

// Always returns false, so a parser can report and fail in one statement: return Usage(...).
bool Usage(const std::string& why) {
  std::fprintf(stderr, "quandor-tool play: %s (see quandor-tool play --help)\n", why.c_str());
  return false;
}

struct Options {
  bool recursive = false;
  bool shuffle = false;
  // --seed without --shuffle is refused once all options are read.
  bool haveSeed = false;
  uint64_t seed = 0;
  bool repeat = false;
  // -1 stands for inf: each song plays forever.
  int loops = 1;
  double fade = 3;
  std::string output;
  // Chooses between the two paths in Run: writing a file or playing through the device.
  bool haveOutput = false;
  // Without --format the output format comes from OUT's extension.
  bool haveFormat = false;
  AudioFormat format = AudioFormat::Raw;
  EncodeSettings encode;
  ChainSettings chain;
  // Kept only to refuse --gain together with --normalize.
  bool haveGain = false;
  bool normalize = false;
  bool replayGain = false;
  bool fileOptions = false;  // any option above: they need --output
  std::vector<std::string> operands;
};

// Digits only, so signs, spaces and an empty text are refused. Twenty characters is the length of
// the largest uint64_t, and errno catches twenty digits above it. Example: with max 10, "10"
// passes and "11" and "+5" fail.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v > max) return false;
  value = v;
  return true;
}

// "-", an empty argument and anything not starting with '-' are operands; after "--" every
// argument is one. The cross-checks run after the loop, so option order never matters.
bool ParseOptions(const std::vector<std::string>& args, Options& o) {
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (ended || a == "-" || a.empty() || a[0] != '-') {
      o.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      ended = true;
      continue;
    }
    std::string value;
    const bool takesValue = a == "--seed" || a == "--loops" || a == "--fade" || a == "--output" ||
                            a == "--format" || a == "--bits" || a == "--quality" ||
                            a == "--rate" || a == "--gain";
    // Any long option may take "--name=value", split at the first '=', e.g. "--output=a=b" writes
    // to "a=b"; for options without a value, such as --shuffle=x, the value is ignored.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    } else if (takesValue) {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      value = args[++i];
    }
    uint64_t n = 0;
    if (a == "-r" || a == "--recursive") {
      o.recursive = true;
    } else if (a == "--shuffle") {
      o.shuffle = true;
    } else if (a == "--seed") {
      if (!ParseNumber(value, UINT64_MAX, n))
        return Usage("--seed '" + value + "': a whole number, 0 or more");
      o.seed = n, o.haveSeed = true;
    } else if (a == "--repeat") {
      o.repeat = true;
    } else if (a == "--loops") {
      // inf becomes -1, the length marker for play forever.
      if (value == "inf") {
        o.loops = -1;
      } else if (ParseNumber(value, 1000000, n)) {
        o.loops = static_cast<int>(n);
      } else {
        return Usage("--loops '" + value + "': a whole number from 0 to 1000000, or inf");
      }
    } else if (a == "--fade") {
      char* end = nullptr;
      o.fade = std::strtod(value.c_str(), &end);
      // strtod must consume the whole text; infinities and NaN fail the isfinite test, and
      // negative values and values of 1e9 or more are refused.
      if (value.empty() || *end != '\0' || !std::isfinite(o.fade) || o.fade < 0 || o.fade >= 1e9)
        return Usage("--fade '" + value + "': a number of seconds from 0 to 1e9");
    } else if (a == "--output") {
      if (value.empty()) return Usage("--output needs a file name");
      o.output = value, o.haveOutput = true;
    } else if (a == "--format") {
      if (!ParseAudioFormat(value, o.format))
        return Usage("--format '" + value + "': raw, wav, flac, ogg, opus or mp3");
      o.haveFormat = o.fileOptions = true;
    } else if (a == "--bits") {
      if (!ParseSampleFormat(value, o.encode.bits))
        return Usage("--bits '" + value + "': 16, 24 or 32f");
      o.fileOptions = true;
    } else if (a == "--quality") {
      if (!ParseNumber(value, 10, n)) return Usage("--quality '" + value + "': 0 to 10");
      o.encode.quality = static_cast<int>(n), o.fileOptions = true;
    } else if (a == "--rate") {
      // kMinRate and kMaxRate bound the rate, 8000 to 192000 as the message gives.
      if (!ParseNumber(value, kMaxRate, n) || n < kMinRate)
        return Usage("--rate '" + value + "': 8000 to 192000 frames per second");
      o.chain.rate = static_cast<uint32_t>(n), o.fileOptions = true;
    } else if (a == "--gain") {
      char* end = nullptr;
      o.chain.gainDb = std::strtod(value.c_str(), &end);
      // Written as a negated range test so that a NaN value is refused too.
      if (value.empty() || *end != '\0' || !(o.chain.gainDb >= -120 && o.chain.gainDb <= 60))
        return Usage("--gain '" + value + "': decibels from -120 to 60");
      o.haveGain = o.fileOptions = true;
    } else if (a == "--dc-block") {
      // The chained assignment sets both dcBlock and fileOptions to true.
      o.chain.dcBlock = o.fileOptions = true;
    } else if (a == "--normalize") {
      o.normalize = o.fileOptions = true;
    } else if (a == "--replaygain") {
      o.replayGain = o.fileOptions = true;
    } else if (a == "--no-tags") {
      o.encode.withTags = false, o.fileOptions = true;
    } else {
      return Usage("unknown option " + a);
    }
  }
  if (o.haveSeed && !o.shuffle) return Usage("--seed goes with --shuffle");
  if (o.fileOptions && !o.haveOutput)
    return Usage("--format, --bits, --quality, --rate, --gain, --dc-block, --normalize, "
                 "--replaygain and --no-tags go with --output");
  if (o.haveGain && o.normalize) return Usage("give --gain or --normalize, not both");
  // With --output the playlist is rendered to its end, which --repeat or --loops inf never reach.
  if (o.haveOutput && (o.repeat || o.loops < 0))
    return Usage(std::string(o.repeat ? "--repeat" : "--loops inf") +
                 " with --output would never end");
  if (o.operands.empty()) return Usage("needs at least one SONG or DIRECTORY");
  return true;
}

// The program's state while it plays; one per process.
struct Player {
  Options options;
  std::vector<std::string> songs;
  // length and tone are handed to every song opened, so the queue, a seek and a previous-song jump
  // all give the same length, mutes, boost and preset.
  PlayLength length;
  PlayTone tone;
  PlayStream stream;
  bool device = false;    // frames go to the sound device (else to the output file)
  bool terminal = false;  // status display and keys
  size_t nextIndex = 0;   // the playlist entry that PrepareSongs opens next
  // Whether any song opened since nextIndex last wrapped; it stops --repeat from cycling forever
  // through a playlist whose every song is refused.
  bool openedThisPass = false;
  std::vector<bool> reported;  // refused songs are reported once, even with --repeat
  bool anySkipped = false;
  bool quiet = false;  // no announcements: a run that only measures
  bool paused = false;
  // Counted by the device callback; PlayOnDevice uses it to tell that the last frames were taken
  // and that the device still asks for sound.
  std::atomic<uint64_t> callbacks{0};
  std::atomic<bool> deviceOpen{false};
};

// Without the device no other thread touches the stream, so file output runs without the audio
// lock.
void Lock(Player& p) {
  if (p.device) LockAudio();
}
void Unlock(Player& p) {
  if (p.device) UnlockAudio();
}

// The device buffer is 16-bit stereo, four bytes per frame: len 4096 gives 1024 frames. If the
// stream yields 700, volume is applied to those and the remaining 324 frames (1296 bytes) are
// silenced.
void DeviceCallback(void* userdata, unsigned char* bytes, int len) {
  Player* p = static_cast<Player*>(userdata);
  int16_t* out = reinterpret_cast<int16_t*>(bytes);
  const size_t frames = static_cast<size_t>(len) / 4;
  const size_t got = StreamRender(&p->stream, out, frames);
  ApplyVolume(out, got, p->stream.volumeDb);
  std::memset(out + 2 * got, 0, 4 * (frames - got));
  // The release store pairs with the acquire loads in PlayOnDevice.
  p->callbacks.fetch_add(1, std::memory_order_release);
}

// Every refusal counts toward the exit status, but each entry's message is printed at most once;
// on a terminal OpenEntry keeps the line in skippedLines instead, since the screen belongs to the
// status display.
void ReportSkip(Player& p, size_t index, const std::string& why) {
  p.anySkipped = true;
  if (p.reported[index]) return;
  p.reported[index] = true;
  if (p.terminal) return;  // shown on the terminal after it is restored
  ReportError(p.songs[index], why);
}

// Printed by PlayOnDevice after TerminalEnd, and when no song could be queued at all.
std::vector<std::string> skippedLines;  // terminal mode: printed once the screen is back

// Opens the playlist entry at index, or reports why not. Null when refused.
QueuedSong* OpenEntry(Player& p, size_t index) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(p.songs[index], bytes, error)) {
    if (p.terminal && !p.reported[index]) skippedLines.push_back(p.songs[index] + ": " + error);
    ReportSkip(p, index, error);
    return nullptr;
  }
  QueuedSong* q = OpenQueuedSong(index, std::move(bytes), p.length, p.tone, error);
  if (!q) {
    if (p.terminal && !p.reported[index]) skippedLines.push_back(p.songs[index] + ": " + error);
    ReportSkip(p, index, error);
  }
  return q;
}

// Keeps the queue behind the current song filled, opening the songs on this thread.
void PrepareSongs(Player& p) {
  for (;;) {
    Lock(p);
    const bool full = p.stream.queued == kQueueSize || p.stream.lastQueued;
    Unlock(p);
    if (full) return;
    if (p.nextIndex >= p.songs.size()) {
      if (p.options.repeat && p.openedThisPass) {
        p.nextIndex = 0;
        p.openedThisPass = false;
      } else {
        Lock(p);
        p.stream.lastQueued = true;
        Unlock(p);
        return;
      }
    }
    // nextIndex moves on before the open, so a refused entry is skipped, not retried, in this
    // pass.
    const size_t index = p.nextIndex++;
    QueuedSong* q = OpenEntry(p, index);
    if (!q) continue;
    p.openedThisPass = true;
    Lock(p);
    p.stream.queue[p.stream.queued++] = q;
    Unlock(p);
  }
}

// Each song is announced once; a quiet run leaves announced unset so the later writing run still
// announces. On a terminal the status display shows the song instead. Example line: "2/10 path
// (length)".
void Announce(Player& p, QueuedSong* q) {
  if (q->announced || p.quiet) return;
  q->announced = true;
  if (p.terminal) return;
  std::fprintf(stderr, "%zu/%zu %s (%s)\n", q->index + 1, p.songs.size(),
               Printable(p.songs[q->index]).c_str(), FormatPosition(q->length).c_str());
}

// Closes the songs the producer has finished with and reports the songs that have started.
void Collect(Player& p) {
  QueuedSong* retired[kRetiredSize];
  Lock(p);
  const size_t n = p.stream.retiredCount;
  for (size_t i = 0; i < n; ++i) retired[i] = p.stream.retired[i], p.stream.retired[i] = nullptr;
  p.stream.retiredCount = 0;
  QueuedSong* current = p.stream.current;
  Unlock(p);
  for (size_t i = 0; i < n; ++i) {
    Announce(p, retired[i]);  // a short song may have come and gone between two looks
    CloseQueuedSong(retired[i]);
  }
  if (current) Announce(p, current);
}

// Replaces the current song and everything queued with the song at index (p key).
void JumpTo(Player& p, size_t index) {
  QueuedSong* q = nullptr;
  // The nearest playable song at or before index.
  for (size_t tries = 0; tries < p.songs.size() && !q; ++tries) {
    q = OpenEntry(p, index);
    if (!q) index = index == 0 ? (p.options.repeat ? p.songs.size() - 1 : 0) : index - 1;
  }
  if (!q) return;
  std::vector<QueuedSong*> dropped;
  Lock(p);
  if (p.stream.current) dropped.push_back(p.stream.current);
  for (size_t i = 0; i < p.stream.queued; ++i) dropped.push_back(p.stream.queue[i]);
  for (size_t i = 0; i < p.stream.retiredCount; ++i) dropped.push_back(p.stream.retired[i]);
  // Clearing lastQueued and finished lets PrepareSongs refill the queue from the song after the
  // new one.
  p.stream.current = q;
  p.stream.queued = 0;
  p.stream.retiredCount = 0;
  p.stream.lastQueued = false;
  p.stream.finished = false;
  Unlock(p);
  for (QueuedSong* d : dropped) {
    d->announced = true;
    CloseQueuedSong(d);
  }
  p.nextIndex = q->index + 1;
  p.openedThisPass = true;
}

// Moves the current song by delta frames, landing exactly where rendering from the start and
// skipping would. The new position is prepared on a fresh song outside the lock (a seek renders
// every frame before its target) and swapped in with the frames played meanwhile added.
void Seek(Player& p, int64_t delta) {
  Lock(p);
  QueuedSong* old = p.stream.current;
  // Position, length, bytes and index are taken together under the lock; the byte copy lets a
  // fresh song be opened after the lock is released.
  const uint64_t start = old ? quandor_get_frame(old->song) : 0;
  const uint64_t length = old ? old->length : 0;
  std::vector<uint8_t> bytes = old ? old->bytes : std::vector<uint8_t>();
  const size_t index = old ? old->index : 0;
  Unlock(p);
  if (!old) return;
  // Backward moves stop at the start: frame 100000 minus 240000 gives target 0.
  uint64_t target = delta < 0 ? (start > static_cast<uint64_t>(-delta) ? start + delta : 0)
                              : start + static_cast<uint64_t>(delta);
  // Moving past a song's end skips to the next song, provided the callback has not already moved
  // on.
  if (length != QUANDOR_FOREVER && target >= length) {
    Lock(p);
    if (p.stream.current == old) SkipCurrent(&p.stream);
    Unlock(p);
    return;
  }
  std::string error;
  QueuedSong* fresh = OpenQueuedSong(index, std::move(bytes), p.length, p.tone, error);
  if (!fresh) return;
  // The seek may take long, but the callback keeps playing the old song meanwhile.
  quandor_seek(fresh->song, target);
  fresh->announced = true;
  Lock(p);
  if (p.stream.current != old) {  // the song ended meanwhile
    Unlock(p);
    CloseQueuedSong(fresh);
    return;
  }
  // Brings the fresh song up to where the old one now is, rendering and discarding the frames
  // played during the seek, e.g. 4800 frames as four blocks of 1024 and one of 704. A render of 0
  // frames means the fresh song ended, and the loop stops.
  uint64_t behind = quandor_get_frame(old->song) - start;
  int16_t scratch[2 * 1024];
  while (behind > 0) {
    const size_t n = behind < 1024 ? static_cast<size_t>(behind) : 1024;
    if (quandor_render(fresh->song, scratch, n) == 0) break;
    behind -= n;
  }
  p.stream.current = fresh;
  Unlock(p);
  // Closed after the lock is released; the callback no longer refers to old.
  CloseQueuedSong(old);
}

// Applies the tone to the current and queued songs.
void ApplyTone(Player& p, bool preset) {
  Lock(p);
  // Room for the current song plus a full queue.
  QueuedSong* songs[kQueueSize + 1];
  size_t n = 0;
  if (p.stream.current) songs[n++] = p.stream.current;
  for (size_t i = 0; i < p.stream.queued; ++i) songs[n++] = p.stream.queue[i];
  for (size_t i = 0; i < n; ++i) {
    quandor_song* s = songs[i]->song;
    // The mask is cut to the song's channel count, e.g. 4 channels keep only bits 0 to 3.
    quandor_set_mute(s, p.tone.mute & ((1u << quandor_get_channels(s)) - 1));
    quandor_set_boost(s, p.tone.boost);
    // The preset is loaded again only when a preset key asked for it.
    if (preset) quandor_load_preset(s, p.tone.preset);
  }
  Unlock(p);
}

// QUANDOR_PRECALC sets the device's buffering as it does for the player.
void ReadPrecalc() {
  const char* text = std::getenv("QUANDOR_PRECALC");
  if (text == nullptr || *text == '\0') return;
  int ms = kPrecalcDefaultMs;
  if (!ParsePrecalc(text, &ms)) {
    std::fprintf(stderr,
                 "quandor-tool play: QUANDOR_PRECALC=%s: not a latency from %d to %d ms; using %d "
                 "ms\n",
                 text, kPrecalcMinMs, kPrecalcMaxMs, kPrecalcDefaultMs);
    return;
  }
  SetDeviceBufferMs(ms);
}

// p is handed as userdata so DeviceCallback can reach the stream; deviceOpen is set before
// StartPlayback, so the watchdog sees an open device from the start.
bool OpenDevice(Player& p, std::string& error) {
  if (!OpenPlaybackWith(DeviceCallback, &p)) {
    error = SDL_GetError();
    return false;
  }
  p.deviceOpen = true;
  StartPlayback();
  return true;
}

// deviceOpen makes a second close do nothing, as when quitting while paused.
void CloseDevice(Player& p) {
  if (!p.deviceOpen) return;
  StopPlayback();
  p.deviceOpen = false;
}

// Releases every song the stream still holds.
void ReleaseAll(Player& p) {
  Collect(p);
  CloseQueuedSong(p.stream.current);
  p.stream.current = nullptr;
  for (size_t i = 0; i < p.stream.queued; ++i) CloseQueuedSong(p.stream.queue[i]);
  p.stream.queued = 0;
}

// Everything read from the song is copied under the lock and formatted after it. "\033[H" homes
// the cursor, "\033[K" clears each line's rest and "\033[J" the rest of the screen; lines beyond
// rows are dropped so the display never scrolls.
std::string DrawStatus(Player& p, uint64_t tick, int columns, int rows) {
  StatusView v;
  Lock(p);
  QueuedSong* q = p.stream.current;
  if (q) {
    v.position = q->index + 1;
    v.file = p.songs[q->index];
    const char* message = quandor_get_message_utf8(q->song);
    v.message = message ? message : "";
    v.frame = quandor_get_frame(q->song);
    v.length = q->length;
    v.loopsDone = quandor_get_loops(q->song);
    const int channels = quandor_get_channels(q->song);
    for (int c = 0; c < channels; ++c) {
      quandor_channel ch;
      quandor_get_channel(q->song, c, &ch);
      StatusChannel s;
      s.volume = ch.voice_volume;
      s.note = ch.note;
      // Bit c of the mask is channel c's mute, as the 1 to 8 keys toggle it.
      s.muted = p.tone.mute >> c & 1;
      v.channels.push_back(s);
    }
  }
  v.volumeDb = p.stream.volumeDb;
  Unlock(p);
  v.count = p.songs.size();
  v.loops = p.length.loops;
  v.paused = p.paused;
  v.boost = p.tone.boost;
  v.preset = p.tone.preset;
  // The scroll moves one step every four passes of the main loop, about 200 ms when no key or
  // signal wakes it earlier.
  v.scroll = tick / 4;
  std::vector<std::string> lines = StatusLines(v, columns);
  if (rows > 0 && lines.size() > static_cast<size_t>(rows)) lines.resize(rows);
  std::string out = "\033[H";
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    out += "\033[K";
    if (i + 1 < lines.size()) out += "\r\n";
  }
  out += "\033[J";
  return out;
}

// Handles one key; false when it asks to quit.
bool HandleKey(Player& p, int key, std::string& deviceError) {
  switch (key) {
    case 'q':
    case 'Q':
    case kKeyEscape:
      return false;
    case ' ':
      if (!p.paused) {
        CloseDevice(p);  // a closed device takes no more frames: nothing plays while paused
        p.paused = true;
      } else if (OpenDevice(p, deviceError)) {
        p.paused = false;
      } else {
        return false;
      }
      break;
    case 'n':
    case 'N': {
      // Filling the queue first lets the skip move straight to the next song.
      PrepareSongs(p);
      Lock(p);
      SkipCurrent(&p.stream);
      Unlock(p);
      break;
    }
    case 'p':
    case 'P': {
      Lock(p);
      const size_t index = p.stream.current ? p.stream.current->index : p.songs.size();
      Unlock(p);
      if (index == p.songs.size()) break;
      // From the first song, --repeat goes to the last one; otherwise the first song starts over.
      JumpTo(p, index == 0 ? (p.options.repeat ? p.songs.size() - 1 : 0) : index - 1);
      break;
    }
    case kKeyLeft:
      // Frames are counted at 48000 per second, so this is 5 seconds.
      Seek(p, -5 * 48000);
      break;
    case kKeyRight:
      Seek(p, 5 * 48000);
      break;
    case kKeyUp:
      Seek(p, 60 * 48000);
      break;
    case kKeyDown:
      Seek(p, -60 * 48000);
      break;
    case 'b':
    case 'B':
      p.tone.boost = !p.tone.boost;
      ApplyTone(p, false);
      break;
    case 'x':
    case 'c':
    case 'v':
      p.tone.preset = key == 'x' ? 1 : key == 'c' ? 2 : 3;
      ApplyTone(p, true);
      break;
    case '+':
    case '=':
    case '-': {
      Lock(p);
      int& db = p.stream.volumeDb;
      // Volume moves in 1 dB steps and stays within -60 to +20 dB; '=' acts as '+'.
      db = key == '-' ? (db > -60 ? db - 1 : db) : (db < 20 ? db + 1 : db);
      Unlock(p);
      break;
    }
    default:
      if (key >= '1' && key <= '8') {
        // Keys 1 to 8 toggle bits 0 to 7 of the mute mask.
        p.tone.mute ^= 1u << (key - '1');
        ApplyTone(p, false);
      }
      break;
  }
  return true;
}

// The watchdog limit: a playing device silent for this long counts as failed.
constexpr std::chrono::seconds kDeviceSilence{10};  // far beyond the largest device buffer

// Plays through the device until the playlist ends, a key or signal ends it, or the device
// fails. Returns the exit status, or -N to die of signal N once everything is put back.
int PlayOnDevice(Player& p) {
  std::string error;
  PrepareSongs(p);
  if (p.stream.queued == 0) {  // every song refused
    for (const std::string& line : skippedLines)
      std::fprintf(stderr, "quandor-tool: %s\n", line.c_str());
    return kBadInput;
  }
  // A write to a device whose reader has gone must fail as an error, not kill us silently.
  signal(SIGPIPE, SIG_IGN);
  // If the terminal cannot be set up, playback goes on with one line per song instead.
  if (p.terminal && !TerminalBegin()) p.terminal = false;
  if (!OpenDevice(p, error)) {
    TerminalEnd();
    ReportError("sound device", error);
    return kBadInput;
  }
  int status = kOk;
  uint64_t tick = 0;
  uint64_t finishedAt = 0;
  bool finishing = false;
  std::string pending;
  bool redraw = true;
  // A device whose driver has failed stops asking for frames (SDL 2's back ends behind the
  // 1.2 interface do not say so): a long silence of the callback while playing is a failure.
  using Clock = std::chrono::steady_clock;
  uint64_t lastCalls = 0;
  Clock::time_point lastCall = Clock::now();
  for (;;) {
    PrepareSongs(p);
    Collect(p);
    Lock(p);
    const bool finished = p.stream.finished;
    Unlock(p);
    // A paused device makes no callbacks, so the end is only awaited while playing.
    if (finished && !p.paused) {
      // The device has taken the last frames once the callback has run again after them.
      const uint64_t calls = p.callbacks.load(std::memory_order_acquire);
      if (!finishing) finishing = true, finishedAt = calls;
      // The callback must run twice after the stream finished: the first may still hand the last
      // frames over, so the second shows they were taken.
      if (calls > finishedAt + 1) break;
    }
    const uint64_t calls = p.callbacks.load(std::memory_order_acquire);
    // While paused the timer keeps being reset, so time spent paused never counts as device
    // silence.
    if (calls != lastCalls || !p.deviceOpen) lastCalls = calls, lastCall = Clock::now();
    if (p.deviceOpen && (!PlaybackRunning() || Clock::now() - lastCall > kDeviceSilence)) {
      error = "the sound device stopped taking sound";
      status = kBadInput;
      break;
    }
    if (p.terminal && redraw) TerminalWrite(DrawStatus(p, tick, TerminalColumns(), TerminalRows()));
    // A negative descriptor is ignored by poll, so without a terminal only the signal descriptor
    // is watched; the 50 ms timeout keeps the display and queue current.
    struct pollfd fds[2] = {{p.terminal ? STDIN_FILENO : -1, POLLIN, 0},
                            {TerminalSignalFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, 50);
    ++tick;
    redraw = true;
    // An interrupted poll goes straight round the loop again.
    if (ready < 0) continue;
    int sig = 0;
    bool quit = false;
    while ((sig = TerminalNextSignal()) != 0) {
      // A window resize needs only the redraw that every pass makes.
      if (sig == SIGWINCH) continue;
      if (sig == SIGCONT) {
        lastCall = Clock::now();  // the time spent stopped is not the device's
        TerminalResume();
        continue;
      }
      // Any other signal ends playback; the negative status lets Run die of it once the terminal
      // is restored.
      status = -sig;
      quit = true;
    }
    if (quit) break;
    if (p.terminal && (fds[0].revents & (POLLIN | POLLHUP))) {
      std::vector<int> keys;
      // Ends with the current status when the terminal has gone.
      if (!TerminalReadKeys(pending, keys)) break;  // the terminal has gone
      for (int key : keys) {
        if (!HandleKey(p, key, error)) {
          quit = true;
          break;
        }
      }
      // deviceError is only set when resuming from pause failed.
      if (!error.empty()) status = kBadInput;
      if (quit) break;
    }
  }
  // The device closes before the songs are released, so the callback can no longer touch them; the
  // terminal is restored before the skipped lines are printed onto it.
  CloseDevice(p);
  QuitPlaybackDevice();
  TerminalEnd();
  ReleaseAll(p);
  for (const std::string& line : skippedLines)
    std::fprintf(stderr, "quandor-tool: %s\n", line.c_str());
  if (!error.empty()) ReportError("sound device", error);
  // A skipped song turns an otherwise clean run into exit status 1.
  if (status == kOk && p.anySkipped) status = kBadInput;
  return status;
}

// Always signed with one decimal, e.g. 6 gives "+6.0".
std::string FormatDb(double db) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f", db);
  return buf;
}

// Runs the playlist's stream from its first song, each block of frames to frames(); false when
// frames() fails. The songs are opened afresh, so a second run gives the same frames.
template <typename Frames>
bool RunStream(Player& p, Frames frames) {
  ReleaseAll(p);
  const int volumeDb = p.stream.volumeDb;
  p.stream = PlayStream{};
  p.stream.volumeDb = volumeDb;
  p.nextIndex = 0;
  p.openedThisPass = false;
  std::vector<int16_t> buffer(2 * 4096);
  bool ok = true;
  for (;;) {
    PrepareSongs(p);
    const size_t got = StreamRender(&p.stream, buffer.data(), 4096);
    // Collecting after each block closes finished songs and announces started ones as they are
    // written.
    Collect(p);
    if (got > 0 && !frames(buffer.data(), got)) {
      ok = false;
      break;
    }
    if (p.stream.finished) break;
  }
  ReleaseAll(p);
  return ok;
}

// Tags of the playlist's file: a single song's as render makes them. Several songs have no one
// title or loop between them, so they get none.
AudioTags PlaylistTags(Player& p, uint32_t rate) {
  AudioTags tags;
  if (p.songs.size() != 1) return tags;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(p.songs[0], bytes, error)) return tags;
  QueuedSong* q = OpenQueuedSong(0, bytes, p.length, p.tone, error);
  if (!q) return tags;
  const uint64_t total = q->length, fade = q->fade;
  CloseQueuedSong(q);
  const RenderSong song = OpenRender(bytes, RenderSettings{}, error);
  if (!song) return tags;
  return SongTags(song.get(), p.songs[0], total, fade, rate);
}

// Settings are checked before any rendering, and the length or loudness comes from extra runs when
// needed; the file is then written in one last run. A skipped song still yields the file but exit
// status 1.
int PlayToFile(Player& p) {
  const Options& o = p.options;
  AudioFormat format = o.format;
  if (!o.haveFormat && !AudioFormatFromPath(o.output, format)) {
    Usage("cannot tell the format from " + o.output +
          "; use .wav, .flac, .ogg, .opus, .mp3, .raw, - or --format");
    return kBadUsage;
  }
  const std::string same = SameFileAsInput(o.output, p.songs);
  if (!same.empty()) {
    ReportError(o.output, same);
    return kBadUsage;
  }
  EncodeSettings encode = o.encode;
  encode.format = format;
  encode.rate = o.chain.rate;
  // Frames 0 for the check, then kUnknownLength until a first run tells the length.
  encode.frames = 0;
  const std::string why = CheckEncodeSettings(encode);
  if (!why.empty()) {
    Usage(why);
    return kBadUsage;
  }
  encode.frames = kUnknownLength;
  if (o.replayGain && (format == AudioFormat::Raw || format == AudioFormat::Wav ||
                       format == AudioFormat::Mp3 || !o.encode.withTags)) {
    Usage("--replaygain writes tags of flac, ogg and opus files (and not with --no-tags)");
    return kBadUsage;
  }
  std::string error;
  uint64_t streamFrames = 0;  // known after a first run only

  // The length (for a resampler, a lossy encoder or a header on a pipe) and the loudness
  // (--normalize, --replaygain) come from a first run of the stream.
  const bool lengthFree = format == AudioFormat::Raw ||
                          ((format == AudioFormat::Wav || format == AudioFormat::Flac) &&
                           o.output != "-");
  ChainSettings chain = o.chain;
  // Example: flac to a file at 48000 with --normalize takes one measuring run plus the writing
  // run; ogg at 44100 with --normalize takes a counting run, a measuring run and the writing run.
  if (o.normalize || o.replayGain || o.chain.rate != 48000 || !lengthFree) {
    ChainSettings measureChain = o.chain;
    // Loudness is measured without the user gain.
    measureChain.gainDb = 0;
    const bool measuring = o.normalize || o.replayGain;
    uint64_t total = 0;
    p.quiet = true;  // the songs are announced as they are written
    bool ok = true;
    // A resampler needs the length before it starts: a run that only counts, first.
    if (!measuring || o.chain.rate != 48000)
      ok = RunStream(p, [&](const int16_t*, size_t n) {
        total += n;
        return true;
      });
    Loudness l;
    if (ok && measuring) {
      // When resampling, total was counted by the first run and must not be added to again.
      const bool counted = o.chain.rate != 48000;
      OutputChain measure;
      LoudnessMeter meter;
      const FloatSink toMeter = [&](const float* f, size_t n) {
        return AddToLoudness(meter, f, n, error);
      };
      ok = OpenChain(measure, measureChain, total, error) &&
           OpenLoudnessMeter(meter, measureChain.rate, error) &&
           RunStream(p, [&](const int16_t* f, size_t n) {
             if (!counted) total += n;
             return ChainFrames(measure, f, n, toMeter, error);
           }) &&
           FinishChain(measure, toMeter, error) && FinishLoudness(meter, l, error);
      CloseLoudnessMeter(meter);
    }
    if (!ok) {
      ReportError(o.output, error);
      return kBadInput;
    }
    // encode.frames is the length after resampling to the output rate.
    encode.frames = ResampledFrames(total, o.chain.rate);
    encode.tags = PlaylistTags(p, o.chain.rate);
    if (o.normalize) chain.gainDb = NormalizeGainDb(l);
    // With no finite integrated loudness, as for silence, no ReplayGain tags are written.
    if (o.replayGain && std::isfinite(l.integrated)) {
      encode.tags.hasReplayGain = true;
      // The tags describe the written samples, so the applied gain counts: the track gain is the
      // target minus the loudness after gain, and the peak is scaled by the same gain.
      encode.tags.trackGainDb = kTargetLufs - (l.integrated + chain.gainDb);
      encode.tags.trackPeak = l.samplePeak * DecibelsToGain(chain.gainDb);
    }
    streamFrames = total;
  } else {
    encode.tags = PlaylistTags(p, o.chain.rate);
  }
  // The writing run announces each song as it is written.
  p.quiet = false;

  AudioWriter writer;
  OutputChain stage;
  if (!OpenAudioFile(o.output, encode, writer, error) ||
      !OpenChain(stage, chain, streamFrames, error)) {
    // A writer whose encoder was created is abandoned so no partial file is kept.
    if (writer.encoder) AbandonAudioFile(writer);
    ReportError(o.output, error);
    return kBadInput;
  }
  const FloatSink toFile = [&](const float* f, size_t n) {
    return WriteAudioSamples(writer, f, n, error);
  };
  bool ok = RunStream(p, [&](const int16_t* f, size_t n) {
    return ChainFrames(stage, f, n, toFile, error);
  });
  ok = ok && FinishChain(stage, toFile, error);
  // The clip count is taken from the encoder before FinishAudioFile.
  const ClipCount clips = writer.encoder ? EncoderClips(writer.encoder) : ClipCount{};
  if (ok && !FinishAudioFile(writer, error)) ok = false;
  if (!ok) {
    AbandonAudioFile(writer);
    ReportError(o.output, error);
    return kBadInput;
  }
  if (clips.clipped > 0)
    ReportError(o.output, std::to_string(clips.clipped) + " samples clipped (peak " +
                              FormatDb(PeakDb(clips.peak)) + " dBFS before clipping; gain " +
                              FormatDb(chain.gainDb) + " dB)");
  return p.anySkipped ? kBadInput : kOk;
}

// Songs are gathered and optionally shuffled before either path, so device and file playback share
// the same list and order.
int Run(const std::vector<std::string>& args) {
  Player p;
  if (!ParseOptions(args, p.options)) return kBadUsage;
  std::vector<PlaylistProblem> problems;
  p.songs = BuildPlaylist(p.options.operands, p.options.recursive, problems);
  for (const PlaylistProblem& problem : problems) ReportError(problem.path, problem.reason);
  if (p.songs.empty()) {
    Usage("no songs to play");
    return kBadUsage;
  }
  if (p.options.shuffle) {
    uint64_t seed = p.options.seed;
    if (!p.options.haveSeed)
      seed = static_cast<uint64_t>(time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 32);
    ShufflePlaylist(p.songs, seed);
  }
  p.reported.assign(p.songs.size(), false);
  // Playlist problems reported above already count as skipped songs for the exit status.
  p.anySkipped = !problems.empty();
  p.length.loops = p.options.loops;
  // Fade seconds become frames at 48000 per second, e.g. 3 s gives 144000.
  p.length.fadeFrames = static_cast<uint64_t>(std::llround(p.options.fade * 48000));
  if (p.options.haveOutput) return PlayToFile(p);
  p.device = true;
  ReadPrecalc();
  // The status display and keys need both standard input and output on a terminal.
  p.terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  const int status = PlayOnDevice(p);
  if (status < 0) {
    // Die of the signal that ended us, as the shell expects, now that all is put back.
    signal(-status, SIG_DFL);
    raise(-status);
    // Reached only if the raised signal does not end the process; status is -N, so this is 128+N.
    return 128 - status;
  }
  return status;
}

// Built during static initialization, it pairs the play command's name, summary and help text with
// Run.
const Registration registration({"play", "play songs and directories in a terminal", kUsage, Run});

}  // namespace
}  // namespace quandor::tool
