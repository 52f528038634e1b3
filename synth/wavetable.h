// The harmonic wavetable that every voice of one engine plays, and the timbre it is built
// from. In the player the main thread rebuilds the wavetable while the audio thread mixes from
// it, so its entries are relaxed atomics (single bytes, written once per build: a frame may mix
// old and new entries, never a torn one).
#pragma once
#include <atomic>
#include <cstdint>

#include "synth/tables.h"

namespace quandor {

extern const uint8_t HarmonicPresets[3][16];  // presets 1..3 at indices 0..2

struct Timbre {
  uint8_t HarmonicBanks[16];        // bank 0 = 0..7, bank 1 = 8..15; bits 0-4 level, bit 5 invert
  uint8_t HarmonicSources[2][512];  // source 0 feeds bank 0, source 1 bank 1
  uint8_t BankSelect;               // 0 or 8: the bank the level operations edit
  std::atomic<uint8_t> Wavetable[512];  // 128 is silence
  // Bumped (release) after every write of Wavetable; the mixer keeps what it derives from the
  // bytes while the generation stays the same. Whoever writes the bytes otherwise bumps it too.
  std::atomic<uint32_t> WavetableGeneration{0};
  RandomGenerator random;  // continues after the NoiseTable's draws
};

void BuildWavetable(Timbre* timbre);

inline uint8_t WavetableAt(const Timbre* timbre, int i) {
  return timbre->Wavetable[i].load(std::memory_order_relaxed);
}

// ---- The program's timbre (player, tool, tests), defined with the program's engine ----
extern uint8_t (&HarmonicBanks)[16];
extern uint8_t (&HarmonicSources)[2][512];
extern uint8_t& BankSelect;
extern std::atomic<uint8_t> (&Wavetable)[512];
extern std::atomic<uint32_t>& WavetableGeneration;
void BuildWavetable();
// Copies of the program's wavetable for code that wants plain bytes (display, tests).
inline uint8_t WavetableAt(int i) {
  return Wavetable[i].load(std::memory_order_relaxed);
}

}  // namespace quandor
