// render: the player's output for a song, bit for bit, written as WAV, FLAC or raw frames;
// on request tagged, resampled, levelled or in a lossy format.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tool/lib/audio_file.h"
#include "tool/lib/command.h"
#include "tool/lib/measure.h"
#include "tool/lib/output_chain.h"
#include "tool/lib/output_file.h"
#include "tool/lib/render.h"
#include "tool/lib/song_file.h"

namespace quandor::tool {
namespace {

const char kUsage[] =
    "Usage: quandor-tool render [OPTIONS] SONG OUT\n"
    "       quandor-tool render [OPTIONS] SONG... DIRECTORY\n"
    "Renders the frames the player produces for SONG played first after start-up\n"
    "(by default 48000 frames per second, signed 16-bit stereo, tagged).\n"
    "\n"
    "  --frames N       render exactly N frames\n"
    "  --seconds S      render S seconds\n"
    "  --loops K        the song once through, then K more times from its loop row\n"
    "                   (default: once through, RowCount ticks)\n"
    "  --fade S         fade the last S seconds out linearly\n"
    "  --format F       raw, wav, flac, ogg (Vorbis), opus or mp3 (default: from OUT's\n"
    "                   extension; wav in a directory)\n"
    "  --mute LIST      silence channels of the song, 1-based: a list such as 1,3 or 2-4,7\n"
    "  --boost          start with the pulse-width boost on\n"
    "  --preset N       harmonic preset 1, 2 or 3 (default 1)\n"
    "  --stems          one file per channel, OUT with the channel number before the\n"
    "                   extension (song.wav gives song.1.wav, ...); they sum to the mix\n"
    "  -j N             render up to N songs at once (several SONGs into a DIRECTORY)\n"
    "\n"
    "Files for collections (none of these changes a sample unless it says so):\n"
    "  --bits B         16, 24 or 32f (32-bit float, wav only) for wav and flac (default 16)\n"
    "  --quality Q      0 (smallest) to 10 (best): ogg -q Q, opus 32 to 256 kbit/s, mp3 -V\n"
    "                   9 to 0, flac compression level (default 5)\n"
    "  --rate R         resample to R frames per second, 8000 to 192000 (opus: 8000, 12000,\n"
    "                   16000, 24000, 48000; mp3: the MPEG rates), high-quality libsoxr\n"
    "  --gain DB        change the level by DB decibels; clipped samples are counted and\n"
    "                   reported in one line\n"
    "  --dc-block       remove the synth's DC offset (a 5 Hz first-order high-pass that\n"
    "                   starts at the first frame, so the song does not open with a jump)\n"
    "  --normalize      set the gain for -18 LUFS integrated (EBU R128), the true peak kept\n"
    "                   below -1 dBTP\n"
    "  --replaygain     add REPLAYGAIN_TRACK_GAIN and _PEAK tags (flac, ogg, opus), measured\n"
    "                   the same way; samples unchanged\n"
    "  --no-tags        no title, software, comment or loop tags. By default wav gets LIST/INFO\n"
    "                   and a smpl loop, flac, ogg and opus Vorbis comments (TITLE, ENCODER,\n"
    "                   COMMENT, LOOPSTART, LOOPLENGTH), mp3 ID3 title and comment; the loop\n"
    "                   (in frames of the file) when the render holds it whole and unfaded\n"
    "\n"
    "  --               ends the options (for names that start with '-')\n"
    "\n"
    "OUT '-' writes raw frames to standard output, or the --format given. '-', a device, FIFO\n"
    "or /dev/stdout is written in place: WAV, Ogg and Opus stream (a WAV header carries the\n"
    "sizes up front), FLAC and MP3 go through a temporary file to complete their headers.\n"
    "An existing OUT is replaced only by a complete new file (OUT.partial until then) and keeps\n"
    "its permissions. Exit status: 0 done, 1 a song refused or a file not written, 2 bad usage\n"
    "(an OUT that is an input, or two songs for one OUT, included); 128+N on signal N.\n";

// Once is the default. Each of --frames, --seconds and --loops switches to its own mode, and
// ParseOptions refuses more than one of them.
enum class LengthMode { Once, Frames, Seconds, Loops };

// Filled in by ParseOptions. songs holds every positional argument until the last one is moved
// into out.
struct Options {
  LengthMode mode = LengthMode::Once;
  uint64_t frames = 0;
  double seconds = 0;
  uint32_t loops = 0;
  double fade = 0;
  // Separates an explicit --format from the Wav default, so Run can take the format from OUT's
  // extension when none was given.
  bool haveFormat = false;
  AudioFormat format = AudioFormat::Wav;
  RenderSettings settings;
  bool stems = false;
  int jobs = 1;
  EncodeSettings encode;  // format and frames are set per job
  ChainSettings chain;
  // gainDb alone cannot show whether --gain was given, so this flag lets the --gain/--normalize
  // conflict be detected.
  bool haveGain = false;
  bool normalize = false;
  bool replayGain = false;
  std::vector<std::string> songs;
  std::string out;
};

// Accepts only ASCII digits, so a sign, spaces or an empty string are refused. Twenty characters
// is the most a 64-bit value needs, and errno catches a 20-digit value that overflows strtoull.
// "007" gives 7.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v > max) return false;
  value = v;
  return true;
}

// The whole text must be consumed. NaN, infinity, negatives and anything at or above 1e9 are
// refused, so "1e3" gives 1000 but "-1" fails.
bool ParseSeconds(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(value) && value >= 0 && value < 1e9;
}

// Always returns false so parsers can write return Usage(...). Run pairs it with kBadUsage through
// the comma operator.
bool Usage(const std::string& why) {
  std::fprintf(stderr, "quandor-tool render: %s (see quandor-tool render --help)\n", why.c_str());
  return false;
}

// "1,3" or "2-4,7": sets the channels (1-based) in mute; false on anything else.
bool ParseChannelList(const std::string& text, bool mute[8]) {
  size_t start = 0;
  for (;;) {
    // Each comma-separated item is parsed on its own. An empty item, as in "1,,3" or a trailing
    // comma, fails in ParseUnsigned.
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t dash = item.find('-');
    uint64_t first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!ParseUnsigned(item, 8, first)) return false;
      last = first;
    } else if (!ParseUnsigned(item.substr(0, dash), 8, first) ||
               !ParseUnsigned(item.substr(dash + 1), 8, last) || last < first) {
      return false;
    }
    // ParseUnsigned's limit of 8 still lets 0 through, so channel 0 is refused here.
    if (first == 0) return false;
    // Only sets flags and never clears them, so repeated --mute options add up. "2-4,7" sets
    // mute[1] to mute[3] and mute[6].
    for (uint64_t c = first; c <= last; ++c) mute[c - 1] = true;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Anything not starting with '-', a lone "-", an empty argument and everything after "--" is
// positional. A repeated option overrides the earlier one, except --mute, which adds up, and the
// length options, which are counted.
bool ParseOptions(const std::vector<std::string>& args, Options& o) {
  int lengthOptions = 0;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
      o.songs.push_back(args[i]);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    const bool takesValue = a == "--frames" || a == "--seconds" || a == "--loops" ||
                            a == "--fade" || a == "--format" || a == "--mute" || a == "--preset" ||
                            a == "-j" || a == "--bits" || a == "--quality" || a == "--rate" ||
                            a == "--gain";
    // The "--name=value" form splits at the first '='.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    } else if (a.size() > 2 && a.rfind("-j", 0) == 0) {
      value = a.substr(2);
      a = "-j";
    } else if (takesValue) {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      value = args[++i];
    }
    uint64_t n = 0;
    if (a == "--frames") {
      if (!ParseUnsigned(value, UINT64_MAX / 4, n))
        return Usage("--frames '" + value + "': a whole number of frames, 0 or more");
      // Each length option adds to the count, so "--frames 1 --frames 2" is also refused after the
      // loop.
      o.mode = LengthMode::Frames, o.frames = n, ++lengthOptions;
    } else if (a == "--seconds") {
      if (!ParseSeconds(value, o.seconds))
        return Usage("--seconds '" + value + "': a number of seconds from 0 to 1e9");
      o.mode = LengthMode::Seconds, ++lengthOptions;
    } else if (a == "--loops") {
      if (!ParseUnsigned(value, 1000000, n))
        return Usage("--loops '" + value + "': a whole number from 0 to 1000000");
      o.mode = LengthMode::Loops, o.loops = static_cast<uint32_t>(n), ++lengthOptions;
    } else if (a == "--fade") {
      if (!ParseSeconds(value, o.fade))
        return Usage("--fade '" + value + "': a number of seconds from 0 to 1e9");
    } else if (a == "--format") {
      if (!ParseAudioFormat(value, o.format))
        return Usage("--format '" + value + "': raw, wav, flac, ogg, opus or mp3");
      o.haveFormat = true;
    } else if (a == "--mute") {
      if (!ParseChannelList(value, o.settings.mute))
        return Usage("--mute '" + value + "': channels are 1 to 8, as a list like 1,3 or 2-4");
    } else if (a == "--boost") {
      o.settings.boost = true;
    } else if (a == "--preset") {
      // The limit of 3 together with the zero test gives the range 1 to 3.
      if (!ParseUnsigned(value, 3, n) || n == 0)
        return Usage("--preset '" + value + "': 1, 2 or 3");
      o.settings.preset = static_cast<int>(n);
    } else if (a == "--stems") {
      o.stems = true;
    } else if (a == "--bits") {
      if (!ParseSampleFormat(value, o.encode.bits))
        return Usage("--bits '" + value + "': 16, 24 or 32f");
    } else if (a == "--quality") {
      if (!ParseUnsigned(value, 10, n)) return Usage("--quality '" + value + "': 0 to 10");
      o.encode.quality = static_cast<int>(n);
    } else if (a == "--rate") {
      if (!ParseUnsigned(value, kMaxRate, n) || n < kMinRate)
        return Usage("--rate '" + value + "': 8000 to 192000 frames per second");
      o.chain.rate = static_cast<uint32_t>(n);
    } else if (a == "--gain") {
      char* end = nullptr;
      o.chain.gainDb = std::strtod(value.c_str(), &end);
      // The empty test is needed because strtod on "" stops at once with end pointing at the
      // terminator. Writing the range as a negated comparison also refuses NaN, since comparisons
      // with NaN are false.
      if (value.empty() || *end != '\0' || !(o.chain.gainDb >= -120 && o.chain.gainDb <= 60))
        return Usage("--gain '" + value + "': decibels from -120 to 60");
      o.haveGain = true;
    } else if (a == "--dc-block") {
      o.chain.dcBlock = true;
    } else if (a == "--normalize") {
      o.normalize = true;
    } else if (a == "--replaygain") {
      o.replayGain = true;
    } else if (a == "--no-tags") {
      o.encode.withTags = false;
    } else if (a == "-j") {
      if (!ParseUnsigned(value, 64, n) || n == 0) return Usage("-j '" + value + "': 1 to 64");
      o.jobs = static_cast<int>(n);
    } else {
      return Usage("unknown option " + a);
    }
  }
  // The combination checks run after the loop, so the order of options does not matter.
  if (lengthOptions > 1) return Usage("give at most one of --frames, --seconds and --loops");
  if (o.haveGain && o.normalize) return Usage("give --gain or --normalize, not both");
  if (o.songs.size() < 2) return Usage("needs a SONG and an OUT");
  // The last positional argument is OUT; the rest are songs.
  o.out = o.songs.back();
  o.songs.pop_back();
  return true;
}

// stat follows symbolic links; a missing path is not a directory.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Drops the directory part and the last extension. A leading dot is kept, so "dir/.song" stays
// ".song", and "b.tar.gz" gives "b.tar".
std::string BaseStem(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// out.wav -> out.3.wav; out -> out.3
std::string StemPath(const std::string& out, int channel) {
  const size_t slash = out.rfind('/');
  const size_t dot = out.rfind('.');
  std::string number = ".";
  number += std::to_string(channel);
  // A dot that lies in the directory part or starts the file name is not an extension: "dir.d/out"
  // gives "dir.d/out.3" and ".song" gives ".song.3".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return out + number;
  return out.substr(0, dot) + number + out.substr(dot);
}

// Progress on standard error, shown only on a terminal and once a render has run a moment.
// One per render (parallel jobs show none) and one for the count of songs done.
struct Progress {
  bool enabled = false;
  std::chrono::steady_clock::time_point start, last;
  bool shown = false;

  void Begin(bool allowed) {
    // Drawn only when the caller allows it and standard error is a terminal.
    enabled = allowed && isatty(2);
    start = last = std::chrono::steady_clock::now();
    shown = false;
  }
  void Update(uint64_t done, uint64_t total, const char* label) {
    if (!enabled || total == 0) return;
    auto now = std::chrono::steady_clock::now();
    // Nothing is drawn for the first 400 ms, so short renders leave no trace.
    if (now - start < std::chrono::milliseconds(400)) return;
    // After that, redraws come at most every 100 ms, but the final done == total state is always
    // drawn.
    if (shown && now - last < std::chrono::milliseconds(100) && done < total) return;
    last = now;
    shown = true;
    const int width = 30;
    // For example, done 1 of 3 fills 10 of the 30 cells and prints 33%.
    const int filled = static_cast<int>(width * done / total);
    // The label is padded or cut to 24 characters. "%.*s" prints the first filled hashes, and
    // "%*s" pads the remaining cells with spaces.
    std::fprintf(stderr, "\r%-24.24s [%.*s%*s] %3d%%", label, filled,
                 "##############################", width - filled, "",
                 static_cast<int>(100 * done / total));
    std::fflush(stderr);
  }
  void End() {
    // A carriage return followed by the ANSI erase-to-end-of-line sequence removes the bar.
    if (shown) std::fprintf(stderr, "\r\033[K");
    shown = false;
  }
};

// One song with the output path and format that Run worked out for it.
struct Job {
  std::string song;
  std::string out;
  AudioFormat format;
};

// Signed with one decimal: -3.04 gives "-3.0" and 2 gives "+2.0".
std::string FormatDb(double db) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f", db);
  return buf;
}

uint64_t RequestedFrames(const Options& o, const quandor_song* song) {
  switch (o.mode) {
    case LengthMode::Frames:
      return o.frames;
    case LengthMode::Seconds:
      // Rounds to the nearest frame: 1.5 seconds at 48000 frames per second gives 72000.
      return static_cast<uint64_t>(std::llround(o.seconds * kRenderSampleRate));
    case LengthMode::Loops:
      return SongFrames(song, o.loops);
    case LengthMode::Once:
      break;
  }
  // Once is the same as Loops with zero extra loops.
  return SongFrames(song, 0);
}

// Renders one song (or its stems); reports its own errors. Returns the exit status. Touches
// nothing another job uses, so jobs may run on several threads at once.
int RenderJob(const Options& o, const Job& job, bool showProgress) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(job.song, bytes, error)) {
    ReportError(job.song, error);
    return kBadInput;
  }
  // This first opening only provides the channel count, length and tags. It is released before
  // measuring, and each pass reopens the song from the same bytes, so every pass starts from the
  // beginning.
  RenderSong song = OpenRender(bytes, o.settings, error);
  if (!song) {
    ReportError(job.song, error);
    return kBadInput;
  }
  const int channels = quandor_get_channels(song.get());
  const uint64_t total = RequestedFrames(o, song.get());
  uint64_t fadeFrames = static_cast<uint64_t>(std::llround(o.fade * kRenderSampleRate));
  EncodeSettings encode = o.encode;
  encode.format = job.format;
  encode.rate = o.chain.rate;
  // The frame count the file will hold at the output rate.
  encode.frames = ResampledFrames(total, o.chain.rate);
  encode.tags = SongTags(song.get(), job.song, total, fadeFrames, o.chain.rate);
  song.reset();

  // --normalize and --replaygain measure the mix as it will be written, before any file is
  // opened.
  ChainSettings chain = o.chain;
  if (o.normalize || o.replayGain) {
    MeasureRequest m;
    m.song = &bytes;
    m.settings = o.settings;
    m.frames = total;
    m.fadeFrames = fadeFrames;
    m.chain = o.chain;
    // Measures at 0 dB so that NormalizeGainDb starts from the unscaled level.
    m.chain.gainDb = 0;
    Loudness l;
    if (!MeasureRender(m, l, error)) {
      ReportError(job.song, error);
      return kBadInput;
    }
    if (o.normalize) chain.gainDb = NormalizeGainDb(l);
    if (o.replayGain && std::isfinite(l.integrated)) {
      encode.tags.hasReplayGain = true;
      // The written level is integrated + gainDb, and the tag is its distance from kTargetLufs.
      // The peak is scaled by the same gain in linear terms. A non-finite integrated loudness
      // writes no ReplayGain tags.
      encode.tags.trackGainDb = kTargetLufs - (l.integrated + chain.gainDb);
      encode.tags.trackPeak = l.samplePeak * DecibelsToGain(chain.gainDb);
    }
  }

  // One pass per output: the mix, or each channel alone with the others muted.
  struct Pass {
    std::string path;
    RenderSettings settings;
    AudioWriter writer;
  };
  std::vector<Pass> passes;
  passes.reserve(8);  // the writers are addressed by libsndfile while open: they stay put
  if (!o.stems) {
    passes.push_back({job.out, o.settings, {}});
  } else {
    // Each stem starts from the user's settings and mutes every other slot. A channel already
    // silenced with --mute therefore gives a silent stem of its own.
    for (int c = 0; c < channels; ++c) {
      Pass p{StemPath(job.out, c + 1), o.settings, {}};
      for (int other = 0; other < 8; ++other)
        if (other != c) p.settings.mute[other] = true;
      passes.push_back(p);
    }
  }

  Progress progress;
  progress.Begin(showProgress);
  // Progress counts over all passes, so a bar for stems moves once across all channels.
  const uint64_t grandTotal = total * passes.size();
  uint64_t grandDone = 0;
  bool ok = true;
  std::string failedPath;
  for (Pass& p : passes) {
    EncodeSettings passEncode = encode;
    if (o.stems)
      passEncode.tags.comment += ", channel " + std::to_string(&p - passes.data() + 1) + " alone";
    // On failure the loop stops. Writers already opened are dealt with by the clean-up loop below.
    if (!OpenAudioFile(p.path, passEncode, p.writer, error)) {
      ok = false, failedPath = p.path;
      break;
    }
    OutputChain stage;
    if (!OpenChain(stage, chain, total, error)) {
      ok = false, failedPath = p.path;
      break;
    }
    // Captures this pass's writer and the shared error by reference.
    const FloatSink toFile = [&](const float* f, size_t n) {
      return WriteAudioSamples(p.writer, f, n, error);
    };
    song = OpenRender(bytes, p.settings, error);
    if (!song) {  // opened once already; cannot differ now
      CloseChain(stage);
      ok = false, failedPath = job.song;
      break;
    }
    uint64_t done = 0;
    const std::string label = BaseStem(p.path);
    ok = RenderFrames(song.get(), total, [&](const int16_t* frames, uint32_t n) {
      std::vector<int16_t> copy;
      const int16_t* data = frames;
      // Only blocks that reach into the last fadeFrames frames are copied and faded, because the
      // render buffer is const; 2 * n samples are copied for the interleaved stereo frames. With
      // total 1000 and fade 100, a block at done 896 with n 8 ends past 900 and is faded. If the
      // fade exceeds total, the threshold is 0 and the whole render fades.
      if (fadeFrames > 0 && done + n > total - std::min(total, fadeFrames)) {
        copy.assign(frames, frames + 2 * n);
        ApplyFade(copy.data(), n, done, total, fadeFrames);
        data = copy.data();
      }
      if (!ChainFrames(stage, data, n, toFile, error)) return false;
      done += n;
      progress.Update(grandDone + done, grandTotal, label.c_str());
      return true;
    });
    grandDone += total;
    // The && ensures FinishChain runs only if every block went through.
    ok = ok && FinishChain(stage, toFile, error);
    CloseChain(stage);
    song.reset();
    if (!ok) {
      failedPath = p.path;
      break;
    }
  }
  // Runs over every pass, opened or not. After any failure FinishAudioFile is no longer called and
  // every writer is abandoned, so a stem failing on channel 3 also abandons channels 1 and 2.
  for (Pass& p : passes) {
    // Read before FinishAudioFile or AbandonAudioFile act on the writer. A pass that never opened
    // counts no clips.
    const ClipCount clips = p.writer.encoder ? EncoderClips(p.writer.encoder) : ClipCount{};
    if (ok && !FinishAudioFile(p.writer, error)) ok = false, failedPath = p.path;
    if (!ok) AbandonAudioFile(p.writer);
    // One line per completed file that clipped.
    if (ok && clips.clipped > 0)
      ReportError(p.path, std::to_string(clips.clipped) + " samples clipped (peak " +
                              FormatDb(PeakDb(clips.peak)) + " dBFS before clipping; gain " +
                              FormatDb(chain.gainDb) + " dB)");
  }
  progress.End();
  if (!ok) {
    ReportError(failedPath, error);
    return kBadInput;
  }
  return kOk;
}

// Several songs into a directory: up to o.jobs threads (this one among them) take the next
// song until none is left. Each job owns its song, engine and outputs.
int RenderParallel(const Options& o, const std::vector<Job>& jobs) {
  // fetch_add hands each index to exactly one thread. A failed song sets the status to kBadInput,
  // but the remaining songs still render.
  std::atomic<size_t> next{0};
  std::mutex doneLock;  // guards finished, status and the progress line
  size_t finished = 0;
  int status = kOk;
  Progress progress;
  progress.Begin(true);
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      // Per-song progress is off here; only the count of finished songs is drawn, under the lock.
      const int jobStatus = RenderJob(o, jobs[i], false);
      const std::lock_guard<std::mutex> hold(doneLock);
      ++finished;
      if (jobStatus != kOk) status = kBadInput;
      progress.Update(finished, jobs.size(), "songs");
    }
  };
  std::vector<std::thread> helpers;
  // The calling thread is one of the workers, so threads - 1 helpers are started. If creating one
  // fails, the ones already running share the work, and at worst this thread renders every song.
  const size_t threads = std::min(static_cast<size_t>(o.jobs), jobs.size());
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads share the songs
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  progress.End();
  return status;
}

// The channel count a song's header declares, or 0 when it cannot be read (the render then
// reports why).
int DeclaredChannels(const std::string& path) {
  uint8_t header[4] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  const size_t n = std::fread(header, 1, 4, f);
  std::fclose(f);
  // Only the low four bits of the fourth byte are read: 0x24 gives 4. A short file, another
  // signature or a count outside 1 to 8 gives 0.
  const int channels = header[3] & 0x0F;
  return n == 4 && std::memcmp(header, "QTN", 3) == 0 && channels >= 1 && channels <= 8 ? channels
                                                                                        : 0;
}

// Everything that would make a render harm a file or fail half-way for a reason known now:
// checked for all songs before the first frame is rendered. Reports one line and returns
// false.
bool CheckBeforeWork(const Options& o, const std::vector<Job>& jobs) {
  std::vector<std::string> outputs, owners;
  for (const Job& job : jobs) {
    const int channels = DeclaredChannels(job.song);
    for (int c = 0; c < 8; ++c)
      if (o.settings.mute[c] && channels && c >= channels) {
        Usage("--mute " + std::to_string(c + 1) + ": " + job.song + " has " +
              std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " (1-" +
              std::to_string(channels) + ")");
        return false;
      }
    if (!o.stems) {
      outputs.push_back(job.out), owners.push_back(job.song);
    } else {
      // With an unreadable header, all eight possible stem paths are checked.
      for (int c = 1; c <= (channels ? channels : 8); ++c)
        outputs.push_back(StemPath(job.out, c)), owners.push_back(job.song);
    }
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    // "-" is not a file that can clash with an input. Run refuses several songs to one OUT and
    // --stems to standard output.
    if (outputs[i] == "-") continue;
    const std::string same = SameFileAsInput(outputs[i], o.songs);
    if (!same.empty()) {
      ReportError(outputs[i], same);
      return false;
    }
    for (size_t j = 0; j < i; ++j)
      if (outputs[j] == outputs[i] && owners[j] != owners[i]) {
        ReportError(outputs[i], "both " + owners[j] + " and " + owners[i] +
                                    " would be written to it; nothing written");
        return false;
      } else if (outputs[j] == outputs[i]) {
        ReportError(outputs[i], owners[i] + " is given twice; nothing written");
        return false;
      }
  }
  return true;
}

int Run(const std::vector<std::string>& args) {
  Options o;
  if (!ParseOptions(args, o)) return kBadUsage;
  // "-" is never treated as a directory, even if such a directory exists.
  const bool toDirectory = o.out != "-" && IsDirectory(o.out);
  if (o.songs.size() > 1 && !toDirectory)
    return Usage("with several songs the last argument must be a directory"), kBadUsage;
  if (o.out == "-" && o.stems) return Usage("--stems cannot write to standard output"), kBadUsage;

  std::vector<Job> jobs;
  for (const std::string& song : o.songs) {
    Job job{song, o.out, o.format};
    if (toDirectory) {
      if (!o.haveFormat) job.format = AudioFormat::Wav;
      // In a directory the output name is the song's base name plus the format's extension. So
      // a/x.qtn and b/x.qtn both map to DIR/x.wav, and CheckBeforeWork refuses that.
      job.out = o.out + "/" + BaseStem(song) + "." + AudioFormatExtension(job.format);
    } else if (!o.haveFormat && !AudioFormatFromPath(o.out, job.format)) {
      return Usage("cannot tell the format from " + o.out + "; give --format"), kBadUsage;
    }
    jobs.push_back(job);
  }
  // Encoder settings and the ReplayGain constraint are checked for every job before any song is
  // rendered.
  for (const Job& job : jobs) {
    EncodeSettings e = o.encode;
    e.format = job.format;
    e.rate = o.chain.rate;
    const std::string why = CheckEncodeSettings(e);
    if (!why.empty()) return Usage(why), kBadUsage;
    const bool commentTags = job.format == AudioFormat::Flac || job.format == AudioFormat::Ogg ||
                             job.format == AudioFormat::Opus;
    if (o.replayGain && (!commentTags || !o.encode.withTags))
      return Usage("--replaygain writes tags of flac, ogg and opus files (and not with --no-tags)"),
             kBadUsage;
  }
  if (!CheckBeforeWork(o, jobs)) return kBadUsage;
  // Songs render in parallel only when there are several and -j is above 1. Otherwise they render
  // one after another with progress shown, and a failure does not stop the songs that follow.
  if (jobs.size() > 1 && o.jobs > 1) return RenderParallel(o, jobs);
  int status = kOk;
  for (const Job& job : jobs)
    if (RenderJob(o, job, true) != kOk) status = kBadInput;
  return status;
}

const Registration registration({"render",
                                 "render a song to WAV, FLAC, Ogg, Opus, MP3 or raw frames", kUsage,
                                 Run});

}  // namespace
}  // namespace quandor::tool
