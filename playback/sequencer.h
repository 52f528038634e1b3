// The sequencer tick: turns the current row into voice settings, advances the row and the
// play clock. In the player it runs on the audio thread; the engine's atomics are shared with
// the main thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "playback/engine.h"

namespace quandor {

extern const uint8_t PanShiftTable[4];
extern const uint8_t ChannelShiftTable[8];

constexpr uint32_t kPlayClockCeiling = 1799999999u;

void SequencerTick(Engine* engine);

// Copies the engine's CurrentRow of its song into its RowBuffer.
void FetchEngineRow(Engine* engine);

// Program-start values of the tick's own state (row, clock, mutes, boost).
void ResetSequencer(Engine* engine);

// ---- The program's one engine (player, tool, tests), defined with it ----
extern std::atomic<uint32_t>& CurrentRow;
extern std::atomic<uint32_t>& PlayClock;
extern std::atomic<uint8_t> (&MuteFlags)[8];
extern std::atomic<bool>& BoostMode;
void SequencerTick();
void ResetSequencer();

}  // namespace quandor
