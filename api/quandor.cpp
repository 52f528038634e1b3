// The C API: one quandor_song holds a parsed Song and the Engine that plays it. Every entry
// point checks its arguments. The only exception the engine can throw is std::bad_alloc from
// the parse's strings; the open functions turn it into QUANDOR_ERROR_OUT_OF_MEMORY, so no
// exception crosses into C.
#include "quandor/quandor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "playback/callback.h"
#include "playback/engine.h"
#include "playback/sequencer.h"
#include "quandor_version.h"
#include "song/song.h"
#include "song/text.h"
#include "synth/timbre.h"

using quandor::Engine;
using quandor::LoadStatus;
using quandor::Song;

// The output stage: DC blocking, then gain, on float frames. Both off leaves the frames alone.
struct quandor_stage {
  // The gain as last set in decibels, returned by quandor_get_gain; gain below holds the linear
  // factor 10^(db/20), so -6 dB gives about 0.501.
  double db = 0;
  double gain = 1;
  bool dcBlock = false;
  double a = 0;  // the filter's feedback for its rate
  // Per-channel (left, right) history of the DC blocker, which computes y = x - lastIn + a *
  // lastOut for each sample.
  double lastIn[2] = {};
  double lastOut[2] = {};
  bool started = false;  // the history is taken from the first frame, so nothing jumps
};

// Open parses into song and only then starts engine on it, and quandor_close frees song before
// deleting the whole object. The settings repeat, mute and boost live here rather than only in the
// engine, so quandor_seek can store them into the engine again after resetting it.
struct quandor_song {
  Song song;
  quandor_stage stage;
  // Samples that StageToInt16 had to saturate. Only the 16-bit render path counts them; the float
  // path never clamps.
  uint64_t clipped = 0;
  Engine engine;
  // -1 plays forever; n >= 0 plays the song once and then n more loops. Ended tests this.
  int repeat = 0;
  // Bit c mutes channel c; quandor_set_mute rejects anything above the low 8 bits.
  unsigned mute = 0;
  bool boost = false;
  // Frames RenderChunks has produced since open or the last quandor_seek.
  uint64_t frame = 0;
  std::string utf8;  // the message as UTF-8, made on open
  // The left samples of the most recent frames, a ring of QUANDOR_SCOPE_FRAMES.
  int16_t scope[QUANDOR_SCOPE_FRAMES];
  // scopeNext is the slot the next sample goes to; scopeCount is how many slots hold valid
  // samples, capped at the ring size.
  uint32_t scopeNext = 0;
  uint32_t scopeCount = 0;
};

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// Every error pointer in the API is optional.
void SetError(int* error, int code) {
  if (error) *error = code;
}

// Frames from one tick to the next as the callback counts them.
uint32_t TickFrames(const Song& song) {
  // Only the low 16 bits count, and 0 stands for 65536. For example, 800 gives 800 and 0x10000
  // gives 65536.
  const uint32_t frames = song.FramesPerTick & 0xFFFF;
  return frames == 0 ? 65536 : frames;
}

// The song is over only at a tick boundary, when a finite repeat has been used up. With repeat 0
// it ends once loopsDone reaches 1, and with repeat 2 once it reaches 3.
bool Ended(const quandor_song* s) {
  return s->repeat >= 0 && s->engine.TickCountdown == 0 &&
         s->engine.loopsDone > static_cast<uint32_t>(s->repeat);
}

// Keeps only the left sample (even index) of each interleaved frame. When count exceeds the ring,
// earlier writes are overwritten and only the last QUANDOR_SCOPE_FRAMES survive.
void RememberScope(quandor_song* s, const int16_t* frames, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    s->scope[s->scopeNext] = frames[2 * i];
    s->scopeNext = (s->scopeNext + 1) % QUANDOR_SCOPE_FRAMES;
  }
  // The sum is taken in 64 bits so a huge count cannot wrap before the cap is applied.
  const uint64_t n = s->scopeCount + count;
  s->scopeCount = n > QUANDOR_SCOPE_FRAMES ? QUANDOR_SCOPE_FRAMES : static_cast<uint32_t>(n);
}

// Renders up to count frames, stopping at the song's end; chunks end on tick boundaries so
// the end is tested exactly where the next tick would run.
size_t RenderChunks(quandor_song* s, int16_t* out, size_t count) {
  size_t done = 0;
  while (done < count && !Ended(s)) {
    // A zero countdown means the next call starts a whole tick. Otherwise the rest of the current
    // tick is rendered. With 300 frames left in the tick and 1000 asked, the first chunk is 300
    // and the next is at most one whole tick.
    const uint32_t untilTick =
        s->engine.TickCountdown == 0 ? TickFrames(s->song) : s->engine.TickCountdown;
    const size_t left = count - done;
    const uint32_t n = left < untilTick ? static_cast<uint32_t>(left) : untilTick;
    quandor::RunCallback(&s->engine, out + 2 * done, n);
    done += n;
  }
  // Only frames actually produced advance the position, so after the end it stops moving.
  s->frame += done;
  return done;
}

// At a rate of 48000 this cutoff gives a = exp(-2π·5/48000) ≈ 0.99935.
constexpr double kDcCutoffHz = 5.0;
constexpr double kPi = 3.14159265358979323846;
// The rates quandor_stage_open accepts.
constexpr uint32_t kStageMinRate = 8000, kStageMaxRate = 192000;

void InitStage(quandor_stage* st, uint32_t rate) {
  *st = quandor_stage{};
  st->a = std::exp(-2.0 * kPi * kDcCutoffHz / rate);
}

// Clears the history; the next RunStage with DC blocking on seeds lastIn from its first frame.
void RestartFilter(quandor_stage* st) {
  st->started = false;
  st->lastIn[0] = st->lastIn[1] = st->lastOut[0] = st->lastOut[1] = 0;
}

bool StageActive(const quandor_stage* st) {
  // When both are off, quandor_render skips the float round trip, so its output is exactly the
  // engine's samples.
  return st->dcBlock || st->gain != 1.0;
}

int SetStageGain(quandor_stage* st, double db) {
  // Written as a negated range test so NaN, for which both comparisons are false, is rejected too.
  // On error the stage is left unchanged.
  if (!(db >= -120 && db <= 60)) return QUANDOR_ERROR_INVALID_ARGUMENT;
  st->db = db;
  // 0 dB gives exactly 1.0, so the gain != 1.0 tests see the gain as off.
  st->gain = db == 0 ? 1.0 : std::pow(10.0, db / 20.0);
  return QUANDOR_OK;
}

void SetStageDcBlock(quandor_stage* st, bool on) {
  // Turning blocking on from off drops history left from an earlier on period. Turning it on while
  // it is already on keeps the filter running without a restart.
  if (on && !st->dcBlock) RestartFilter(st);
  st->dcBlock = on;
}

// frames is interleaved stereo and count is in frames. The stage works in place: DC blocking
// first, then gain.
void RunStage(quandor_stage* st, float* frames, size_t count) {
  if (count == 0) return;
  if (st->dcBlock) {
    if (!st->started) {
      // Seeding lastIn with the first input makes the first output x - x + a·0 = 0, instead of a
      // step the size of any offset.
      st->lastIn[0] = frames[0], st->lastIn[1] = frames[1];
      st->started = true;
    }
    for (size_t i = 0; i < count; ++i)
      for (int ch = 0; ch < 2; ++ch) {
        const double x = frames[2 * i + ch];
        const double y = x - st->lastIn[ch] + st->a * st->lastOut[ch];
        st->lastIn[ch] = x;
        st->lastOut[ch] = y;
        frames[2 * i + ch] = static_cast<float>(y);
      }
  }
  // No clamping is done here; values beyond ±1.0 are only limited when converted back to 16 bits.
  if (st->gain != 1.0)
    for (size_t i = 0; i < 2 * count; ++i) frames[i] = static_cast<float>(frames[i] * st->gain);
}

// The engine's frames through the song's stage and back to 16 bits, rounded to nearest.
void StageToInt16(quandor_song* s, int16_t* frames, size_t count) {
  // The stack buffer limits each pass to 1024 frames.
  float buffer[2 * 1024];
  for (size_t done = 0; done < count;) {
    const size_t n = count - done < 1024 ? count - done : 1024;
    int16_t* chunk = frames + 2 * done;
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
    for (size_t i = 0; i < 2 * n; ++i) buffer[i] = chunk[i] / 32768.0f;
    RunStage(&s->stage, buffer, n);
    for (size_t i = 0; i < 2 * n; ++i) {
      // As an example, a float of 1.2 becomes 39321.6, which rounds to 39322 and is saturated to
      // 32767 and counted in clipped.
      double v = std::nearbyint(buffer[i] * 32768.0);
      if (v < -32768 || v > 32767) {
        v = v < 0 ? -32768 : 32767;
        ++s->clipped;
      }
      chunk[i] = static_cast<int16_t>(v);
    }
    done += n;
  }
}

void ApplySettings(quandor_song* s) {
  // One relaxed atomic store per channel for 8 channels, taken from the mask bits.
  for (int c = 0; c < 8; ++c) s->engine.MuteFlags[c].store((s->mute >> c) & 1, kRelaxed);
  s->engine.BoostMode.store(s->boost, kRelaxed);
}

quandor_song* Open(const void* data, size_t size, int* error) {
  // A null pointer is allowed only with size 0, which is treated as empty input.
  if (!data && size > 0) {
    SetError(error, QUANDOR_ERROR_INVALID_ARGUMENT);
    return nullptr;
  }
  // Input must fit in 32 bits; quandor_open_file applies the same limit.
  if (size > 0xFFFFFFFFu) {
    SetError(error, QUANDOR_ERROR_FILE_TOO_LARGE);
    return nullptr;
  }
  // Gives ParseSong a non-null pointer even when the input is empty.
  static const uint8_t kNothing = 0;
  quandor_song* s = new (std::nothrow) quandor_song;
  if (!s) {
    SetError(error, QUANDOR_ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  try {
    const auto* bytes = size ? static_cast<const uint8_t*>(data) : &kNothing;
    const LoadStatus status =
        quandor::ParseSong(bytes, size, quandor::kOutputRate, &s->song, nullptr);
    if (status != LoadStatus::Ok) {
      delete s;
      // LoadStatus values double as the public error codes; quandor_error_text maps their range
      // back to text.
      SetError(error, static_cast<int>(status));
      return nullptr;
    }
    // The UTF-8 form is made once here, so quandor_get_message_utf8 only hands out the stored
    // string.
    s->utf8 = quandor::Cp437ToUtf8(s->song.message);
  } catch (const std::bad_alloc&) {
    // A partly built song may hold allocations, so it is freed before the object is deleted.
    quandor::FreeSong(&s->song);
    delete s;
    SetError(error, QUANDOR_ERROR_OUT_OF_MEMORY);
    return nullptr;
  }
  // The engine starts only after a successful parse, and the stage is set to the API's fixed
  // output rate.
  quandor::StartEngine(&s->engine, &s->song);
  InitStage(&s->stage, QUANDOR_SAMPLE_RATE);
  SetError(error, QUANDOR_OK);
  return s;
}

// Every timbre change below is followed by this rebuild, so the wavetable always matches the
// current levels and banks.
void Rebuild(quandor_song* s) {
  quandor::BuildWavetable(&s->engine.synth.timbre);
}

}  // namespace

extern "C" {

const char* quandor_version(void) {
  return QUANDOR_VERSION_STRING;
}

const char* quandor_error_text(int error) {
  switch (error) {
    case QUANDOR_OK:
      return "no error";
    case QUANDOR_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case QUANDOR_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case QUANDOR_ERROR_FILE_OPEN:
      return "file cannot be opened";
    case QUANDOR_ERROR_FILE_READ:
      return "file cannot be read";
    case QUANDOR_ERROR_FILE_IS_DIRECTORY:
      return "file is a directory";
    case QUANDOR_ERROR_FILE_TOO_LARGE:
      return "file is larger than 4 GiB";
    default:
      break;
  }
  // LoadStatus codes form a contiguous range of codes that LoadStatusText describes.
  if (error >= QUANDOR_ERROR_NOT_A_SONG && error <= QUANDOR_ERROR_BAD_LOOP_ROW)
    return quandor::LoadStatusText(static_cast<LoadStatus>(error));
  return "unknown error";
}

quandor_song* quandor_open_memory(const void* data, size_t size, int* error) {
  return Open(data, size, error);
}

quandor_song* quandor_open_file(const char* path, int* error) {
  if (!path) {
    SetError(error, QUANDOR_ERROR_INVALID_ARGUMENT);
    return nullptr;
  }
  // O_CLOEXEC keeps the descriptor from leaking into child processes started by exec.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, QUANDOR_ERROR_FILE_OPEN);
    return nullptr;
  }
  struct stat st;
  int code = QUANDOR_OK;
  if (fstat(fd, &st) != 0)
    code = QUANDOR_ERROR_FILE_READ;
  else if (S_ISDIR(st.st_mode))
    code = QUANDOR_ERROR_FILE_IS_DIRECTORY;
  else if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu)
    code = QUANDOR_ERROR_FILE_TOO_LARGE;
  uint8_t* buffer = nullptr;
  size_t size = 0;
  if (code == QUANDOR_OK) {
    size = static_cast<size_t>(st.st_size);
    // One byte is asked for an empty file, because malloc(0) may return null, which would look
    // like out of memory.
    buffer = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!buffer) code = QUANDOR_ERROR_OUT_OF_MEMORY;
  }
  // Reads until the promised size is reached. Reads that EINTR interrupted are retried; other
  // errors and early end of file stop the loop.
  for (size_t got = 0; code == QUANDOR_OK && got < size;) {
    const ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // fewer bytes than the size promised
      code = QUANDOR_ERROR_FILE_READ;
      break;
    }
    got += static_cast<size_t>(n);
  }
  // close may change errno, so the caller still sees the errno of the failing open, stat or read.
  const int savedErrno = errno;
  close(fd);
  errno = savedErrno;
  quandor_song* s = nullptr;
  if (code == QUANDOR_OK)
    s = Open(buffer, size, error);
  else
    SetError(error, code);
  // The buffer is freed on every path, and free of null does nothing.
  std::free(buffer);
  return s;
}

// Parses into a throwaway Song only to report the status and detail text, then frees it; nothing
// is opened.
int quandor_check_memory(const void* data, size_t size, char* detail, size_t detail_size) {
  int code = QUANDOR_OK;
  std::string why;
  if (!data && size > 0) {
    code = QUANDOR_ERROR_INVALID_ARGUMENT;
    why = quandor_error_text(code);
  } else {
    static const uint8_t kNothing = 0;
    Song song;
    try {
      const auto* bytes = size ? static_cast<const uint8_t*>(data) : &kNothing;
      code = static_cast<int>(quandor::ParseSong(bytes, size, quandor::kOutputRate, &song, &why));
    } catch (const std::bad_alloc&) {
      code = QUANDOR_ERROR_OUT_OF_MEMORY;
      why.clear();
    }
    quandor::FreeSong(&song);
  }
  if (detail && detail_size > 0) {
    // The detail is truncated to detail_size - 1 bytes and always NUL-terminated. A 40-byte reason
    // into a 16-byte buffer keeps 15 bytes.
    const size_t n = why.size() < detail_size - 1 ? why.size() : detail_size - 1;
    std::memcpy(detail, why.data(), n);
    detail[n] = '\0';
  }
  return code;
}

void quandor_close(quandor_song* song) {
  if (!song) return;
  quandor::FreeSong(&song->song);
  delete song;
}

int quandor_get_channels(const quandor_song* s) {
  return s ? s->song.lastVoice + 1 : 0;
}
uint32_t quandor_get_rows(const quandor_song* s) {
  return s ? s->song.RowCount : 0;
}
uint32_t quandor_get_rows_per_second(const quandor_song* s) {
  return s ? s->song.rowsPerSecond : 0;
}
uint32_t quandor_get_loop_row(const quandor_song* s) {
  return s ? s->song.loopRow : 0;
}
int quandor_get_layout(const quandor_song* s) {
  if (!s) return -1;
  return quandor::IsInterleaved(s->song) ? QUANDOR_LAYOUT_INTERLEAVED : QUANDOR_LAYOUT_PLANAR;
}
int quandor_is_compressed(const quandor_song* s) {
  return s && (s->song.songFlags & 0x40) ? 1 : 0;
}
uint32_t quandor_get_frames_per_row(const quandor_song* s) {
  return s ? TickFrames(s->song) : 0;
}
uint64_t quandor_get_frames_once(const quandor_song* s) {
  // The callback treats one tick as one row. For example, 3000 rows at 800 frames per tick give
  // 2,400,000 frames.
  return s ? static_cast<uint64_t>(s->song.RowCount) * TickFrames(s->song) : 0;
}
uint64_t quandor_get_frames_per_loop(const quandor_song* s) {
  // A loop replays the rows from loopRow to the end.
  return s ? static_cast<uint64_t>(s->song.RowCount - s->song.loopRow) * TickFrames(s->song) : 0;
}

const uint8_t* quandor_get_message(const quandor_song* s, size_t* length) {
  // length is set to 0 even when s is null.
  if (length) *length = s ? s->song.message.size() : 0;
  if (!s) return nullptr;
  return reinterpret_cast<const uint8_t*>(s->song.message.data());
}

const char* quandor_get_message_utf8(const quandor_song* s) {
  return s ? s->utf8.c_str() : nullptr;
}

void quandor_set_repeat(quandor_song* s, int count) {
  // Values below -1 are ignored.
  if (s && count >= -1) s->repeat = count;
}
int quandor_get_repeat(const quandor_song* s) {
  return s ? s->repeat : 0;
}
uint64_t quandor_get_length(const quandor_song* s) {
  if (!s) return 0;
  if (s->repeat < 0) return QUANDOR_FOREVER;
  // With 100 rows, loop row 20, 800 frames per tick and repeat 2, this is 80000 + 2·64000 = 208000
  // frames.
  return quandor_get_frames_once(s) +
         static_cast<uint64_t>(s->repeat) * quandor_get_frames_per_loop(s);
}

// The scope records the engine's samples before the stage changes them in place. A result below
// count means the song has ended.
size_t quandor_render(quandor_song* s, int16_t* frames, size_t count) {
  if (!s || !frames || count == 0) return 0;
  const size_t done = RenderChunks(s, frames, count);
  RememberScope(s, frames, done);
  if (StageActive(&s->stage)) StageToInt16(s, frames, done);
  return done;
}

// Renders through a 16-bit buffer in 1024-frame pieces. A short piece means the song ended, so the
// loop stops there. Clipping is not counted on this path.
size_t quandor_render_float(quandor_song* s, float* frames, size_t count) {
  if (!s || !frames || count == 0) return 0;
  int16_t buffer[2 * 1024];
  size_t done = 0;
  while (done < count) {
    const size_t want = count - done < 1024 ? count - done : 1024;
    const size_t got = RenderChunks(s, buffer, want);
    RememberScope(s, buffer, got);
    float* out = frames + 2 * done;
    for (size_t i = 0; i < 2 * got; ++i) out[i] = buffer[i] / 32768.0f;
    RunStage(&s->stage, out, got);
    done += got;
    if (got < want) break;
  }
  return done;
}

int quandor_set_gain(quandor_song* s, double db) {
  return s ? SetStageGain(&s->stage, db) : QUANDOR_ERROR_INVALID_ARGUMENT;
}
double quandor_get_gain(const quandor_song* s) {
  return s ? s->stage.db : 0;
}
int quandor_set_dc_block(quandor_song* s, int on) {
  if (!s) return QUANDOR_ERROR_INVALID_ARGUMENT;
  SetStageDcBlock(&s->stage, on != 0);
  return QUANDOR_OK;
}
int quandor_get_dc_block(const quandor_song* s) {
  return s && s->stage.dcBlock ? 1 : 0;
}
uint64_t quandor_get_clipped(const quandor_song* s) {
  return s ? s->clipped : 0;
}

quandor_stage* quandor_stage_open(uint32_t rate) {
  // Outside this range no stage is made and null is returned.
  if (rate < kStageMinRate || rate > kStageMaxRate) return nullptr;
  quandor_stage* st = new (std::nothrow) quandor_stage;
  if (st) InitStage(st, rate);
  return st;
}
int quandor_stage_set_gain(quandor_stage* st, double db) {
  return st ? SetStageGain(st, db) : QUANDOR_ERROR_INVALID_ARGUMENT;
}
int quandor_stage_set_dc_block(quandor_stage* st, int on) {
  if (!st) return QUANDOR_ERROR_INVALID_ARGUMENT;
  SetStageDcBlock(st, on != 0);
  return QUANDOR_OK;
}
int quandor_stage_process(quandor_stage* st, float* frames, size_t count) {
  if (!st || (!frames && count > 0)) return QUANDOR_ERROR_INVALID_ARGUMENT;
  RunStage(st, frames, count);
  return QUANDOR_OK;
}
void quandor_stage_close(quandor_stage* st) {
  delete st;
}

void quandor_set_mute(quandor_song* s, unsigned mask) {
  // Masks above the low 8 bits are ignored without an error.
  if (!s || mask > 0xFFu) return;
  s->mute = mask;
  ApplySettings(s);
}
unsigned quandor_get_mute(const quandor_song* s) {
  return s ? s->mute : 0;
}
void quandor_set_boost(quandor_song* s, int on) {
  if (!s) return;
  s->boost = on != 0;
  ApplySettings(s);
}
int quandor_get_boost(const quandor_song* s) {
  return s && s->boost ? 1 : 0;
}

uint64_t quandor_get_frame(const quandor_song* s) {
  return s ? s->frame : 0;
}
int64_t quandor_get_row(const quandor_song* s) {
  return s ? s->engine.playingRow : -1;
}
uint32_t quandor_get_loops(const quandor_song* s) {
  return s ? s->engine.loopsDone : 0;
}

// There is no random access. The play state is reset and the RowBuffer cleared, then the song is
// rendered silently from the start to the target, so the cost grows with the target frame. If the
// song ends first, frame stays below the target.
int quandor_seek(quandor_song* s, uint64_t frame) {
  if (!s) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::ResetPlayState(&s->engine);
  for (auto& b : s->engine.RowBuffer) b.store(0, kRelaxed);
  // Stores the song's mute and boost settings into the engine again after the reset.
  ApplySettings(s);
  s->frame = 0;
  int16_t buffer[2 * 4096];
  while (s->frame < frame) {
    const uint64_t left = frame - s->frame;
    if (RenderChunks(s, buffer, left < 4096 ? static_cast<size_t>(left) : 4096) == 0) break;
  }
  // The scope and filter history would otherwise still hold audio from before the seek.
  s->scopeNext = 0;
  s->scopeCount = 0;
  RestartFilter(&s->stage);
  return QUANDOR_OK;
}

int quandor_restart(quandor_song* s) {
  if (!s) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::RestartSong(&s->engine);
  return QUANDOR_OK;
}
int quandor_seek_forward(quandor_song* s) {
  if (!s) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::SeekForward(&s->engine);
  return QUANDOR_OK;
}
int quandor_seek_back(quandor_song* s) {
  if (!s) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::SeekBack(&s->engine);
  return QUANDOR_OK;
}

int quandor_load_preset(quandor_song* s, int preset) {
  if (!s || preset < 1 || preset > 3) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::LoadPreset(&s->engine.synth.timbre, preset);
  Rebuild(s);
  return QUANDOR_OK;
}
int quandor_select_bank(quandor_song* s, int bank) {
  if (!s || (bank != 0 && bank != 1)) return QUANDOR_ERROR_INVALID_ARGUMENT;
  // Bank 1 is stored as 8; quandor_get_bank reports any nonzero value as 1.
  s->engine.synth.timbre.BankSelect = static_cast<uint8_t>(8 * bank);
  Rebuild(s);
  return QUANDOR_OK;
}
int quandor_get_bank(const quandor_song* s) {
  return s && s->engine.synth.timbre.BankSelect ? 1 : 0;
}
int quandor_step_level(quandor_song* s, int index, int direction) {
  if (!s || index < 0 || index > 7 || direction == 0) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::StepLevel(&s->engine.synth.timbre, index, direction);
  Rebuild(s);
  return QUANDOR_OK;
}
int quandor_set_source(quandor_song* s, int source, int shifted) {
  if (!s || (source != 0 && source != 1)) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::PickSource(&s->engine.synth.timbre, source, shifted != 0);
  Rebuild(s);
  return QUANDOR_OK;
}
int quandor_randomise_bank(quandor_song* s, int bank) {
  if (!s || (bank != 0 && bank != 1)) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::RandomiseBank(&s->engine.synth.timbre, bank);
  Rebuild(s);
  return QUANDOR_OK;
}
int quandor_clear_bank(quandor_song* s, int bank) {
  if (!s || (bank != 0 && bank != 1)) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::ClearBank(&s->engine.synth.timbre, bank);
  Rebuild(s);
  return QUANDOR_OK;
}
int quandor_swap_banks(quandor_song* s) {
  if (!s) return QUANDOR_ERROR_INVALID_ARGUMENT;
  quandor::SwapBanks(&s->engine.synth.timbre);
  Rebuild(s);
  return QUANDOR_OK;
}
int quandor_get_levels(const quandor_song* s, uint8_t* levels) {
  if (!s || !levels) return QUANDOR_ERROR_INVALID_ARGUMENT;
  // The caller must provide room for 16 bytes.
  std::memcpy(levels, s->engine.synth.timbre.HarmonicBanks, 16);
  return QUANDOR_OK;
}
int quandor_get_wavetable(const quandor_song* s, uint8_t* table) {
  if (!s || !table) return QUANDOR_ERROR_INVALID_ARGUMENT;
  // The caller must provide room for 512 bytes.
  for (int i = 0; i < 512; ++i) table[i] = quandor::WavetableAt(&s->engine.synth.timbre, i);
  return QUANDOR_OK;
}

int quandor_get_channel(const quandor_song* s, int channel, quandor_channel* out) {
  if (!s || !out || channel < 0 || channel > s->song.lastVoice)
    return QUANDOR_ERROR_INVALID_ARGUMENT;
  static const char* const kNotes[16] = {"C-", "C#", "D-", "D#", "E-", "F-", "F-", "F#",
                                         "G-", "G#", "G#", "A-", "A-", "A#", "B-", "B-"};
  const Engine& e = s->engine;
  // Each channel has 6 bytes in RowBuffer: the two bytes of the word (low byte first), then pulse
  // width, waveform, volume and cutoff.
  const auto byte = [&e, channel](int k) { return e.RowBuffer[6 * channel + k].load(kRelaxed); };
  std::memset(out, 0, sizeof *out);
  out->word = static_cast<uint16_t>(byte(0) | byte(1) << 8);
  // Word bits: 0 to 7 pitch, 8 to 10 octave, 11 noise, 12 and 13 right attenuation, 14 and 15 left
  // attenuation.
  out->pitch = static_cast<uint8_t>(out->word & 0xFF);
  out->octave = static_cast<uint8_t>((out->word >> 8) & 7);
  out->noise = (out->word >> 11) & 1;
  out->left_attenuation = static_cast<uint8_t>(out->word >> 14);
  out->right_attenuation = static_cast<uint8_t>((out->word >> 12) & 3);
  out->pulse_width = byte(2);
  out->waveform = byte(3);
  out->volume = byte(4);
  out->cutoff = byte(5);
  const quandor::Voice& v = e.synth.Voices[channel];
  out->voice_volume = v.volume.load(kRelaxed);
  out->voice_pulse_width = v.pulseWidth.load(kRelaxed);
  out->voice_cutoff = v.cutoff.load(kRelaxed);
  if (out->volume > 0) {
    // The name comes from bits 4 to 7 of the word. For example, word 0x0345 with nonzero volume
    // gives index 4 and octave 3, which reads "E-3"; zero volume reads "===".
    const char* name = kNotes[(out->word >> 4) & 15];
    out->note[0] = name[0];
    out->note[1] = name[1];
    out->note[2] = static_cast<char>('0' + out->octave);
  } else {
    std::memcpy(out->note, "===", 3);
  }
  out->note[3] = '\0';
  return QUANDOR_OK;
}

size_t quandor_get_scope(const quandor_song* s, int16_t* samples, size_t count) {
  if (!s || !samples || count == 0) return 0;
  // Returns the most recent n samples, oldest first; n is at most the number stored since open or
  // the last seek.
  const size_t n = count < s->scopeCount ? count : s->scopeCount;
  uint32_t from =
      (s->scopeNext + QUANDOR_SCOPE_FRAMES - static_cast<uint32_t>(n)) % QUANDOR_SCOPE_FRAMES;
  for (size_t i = 0; i < n; ++i) {
    samples[i] = s->scope[from];
    from = (from + 1) % QUANDOR_SCOPE_FRAMES;
  }
  return n;
}

}  // extern "C"
