/*
 * Drives the audio callback. StartEngine binds a song and the start-up timbre; each RunCallback
 * call fills a stereo buffer, ticking the sequencer whenever its frame countdown reaches 0 and
 * mixing in between. The transport functions only store CurrentRow.
 */
#include "playback/callback.h"

#include "playback/sequencer.h"
#include "synth/timbre.h"

namespace quandor {

namespace {
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
}

void ResetCallbackState(Engine* e) {
  // A countdown of 0 makes the next callback tick before mixing its first frame.
  e->TickCountdown = 0;
  for (auto& s : e->ScopeBuffer) s.store(0, kRelaxed);
  e->CallbackFrames.store(2048, kRelaxed);
}

void ResetPlayState(Engine* e) {
  ResetVoices(&e->synth);
  ResetSequencer(e);
  ResetCallbackState(e);
}

void StartEngine(Engine* e, const Song* song) {
  e->song = song;
  e->pitchTable = Tables().PitchTable;
  e->synth.lastVoice = song->lastVoice;
  LoadStartupTimbre(&e->synth.timbre);
  for (auto& b : e->RowBuffer) b.store(0, kRelaxed);
  ResetPlayState(e);
}

void RunCallback(Engine* e, int16_t* out, uint32_t frames) {
  if (frames > 65536) frames = 65536;  // the frame counter covers the 65536 scope entries
  e->CallbackFrames.store(frames, kRelaxed);
  uint32_t i = 0;
  while (i < frames) {
    if (e->TickCountdown == 0) {
      SequencerTick(e);
      // A FramesPerTick of 65536 truncates to 0, which the next line treats as 65536 frames.
      e->TickCountdown = static_cast<uint16_t>(e->song->FramesPerTick);
    }
    // Frames until the countdown is back at 0; a countdown of 0 wraps through 65536 frames.
    uint32_t untilTick = e->TickCountdown == 0 ? 65536u : e->TickCountdown;
    // Example: 480 frames per tick and a 1000-frame call tick at frames 0, 480 and 960, carrying a
    // countdown of 440.
    uint32_t n = frames - i < untilTick ? frames - i : untilTick;
    MixFrames(&e->synth, out + 2 * i, n);
    // Scope entries are indexed from this call's first frame.
    for (uint32_t k = 0; k < n; ++k) e->ScopeBuffer[i + k].store(out[2 * (i + k)], kRelaxed);
    e->TickCountdown = static_cast<uint16_t>(e->TickCountdown - n);
    i += n;
  }
}

void RestartSong(Engine* e) {
  e->CurrentRow.store(0, kRelaxed);
}

void SeekForward(Engine* e) {
  uint32_t row = e->CurrentRow.load(kRelaxed);
  uint32_t next = row + e->song->rowsPerSecond;
  // Past the last row, the jump wraps to row 0.
  e->CurrentRow.store(next < e->song->RowCount ? next : 0, kRelaxed);
}

void SeekBack(Engine* e) {
  uint32_t row = e->CurrentRow.load(kRelaxed);
  const uint32_t step = e->song->rowsPerSecond;
  e->CurrentRow.store(row > step ? row - step : 0, kRelaxed);
}

}  // namespace quandor
