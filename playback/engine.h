// The engine of one playing song: the synth, the sequencer's position and clock, the tick
// countdown, mutes, boost and the scope. Free functions over it in sequencer.h and callback.h.
// Different engines share nothing mutable, so songs may play on different threads at once;
// one engine is used by one thread at a time, except for the values the player's display
// reads while its audio thread plays (atomics, read relaxed).
#pragma once
#include <atomic>
#include <cstdint>

#include "song/song.h"
#include "synth/mixer.h"

namespace quandor {

struct Engine {
  const Song* song = nullptr;            // the song being played; not owned
  const uint32_t* pitchTable = nullptr;  // phase increments at the output rate
  Synth synth;  // default-initialised: the shaped tables stay untouched until used
  std::atomic<uint32_t> CurrentRow{0};         // row the next tick fetches
  std::atomic<uint32_t> PlayClock{0};          // play time of the whole run in 1/300000 s
  std::atomic<uint8_t> MuteFlags[8]{};         // non-zero silences the channel
  std::atomic<bool> BoostMode{false};          // folds and widens waveform-0 pulse widths
  std::atomic<uint8_t> RowBuffer[48]{};        // the row most recently fetched, 6 bytes a channel
  uint16_t TickCountdown = 0;                  // frames left until the next tick
  std::atomic<int16_t> ScopeBuffer[65536]{};   // left sample of each frame of the last callback
  std::atomic<uint32_t> CallbackFrames{2048};  // frames in the last callback
  uint32_t loopsDone = 0;                      // returns to the loop row so far
  int64_t playingRow = -1;                     // row most recently fetched, -1 before the first
};

// The one reset: the engine plays song from its start in the program-start state (voices,
// sequencer, countdown, scope, nothing muted, boost off) with the start-up timbre and the
// shared pitch table at 48000 frames per second.
void StartEngine(Engine* engine, const Song* song);

// Program-start values of the voices, the sequencer and the callback state (not the timbre,
// the song, the pitch table or the row buffer).
void ResetPlayState(Engine* engine);

}  // namespace quandor
