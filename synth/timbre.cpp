/*
 * Edits one Timbre's levels, sources or bank selection. Only LoadStartupTimbre rebuilds the
 * wavetable itself. Each timbre gets a copy of the shared generator, so every timbre draws the
 * same sequence from the same starting point.
 */
#include "synth/timbre.h"

#include <cstring>

#include "synth/tables.h"

namespace quandor {

void LoadStartupTimbre(Timbre* t) {
  const SynthTables& tables = Tables();
  t->BankSelect = 0;
  std::memcpy(t->HarmonicBanks, HarmonicPresets[0], 16);
  std::memcpy(t->HarmonicSources[0], tables.SineSource, 512);
  std::memcpy(t->HarmonicSources[1], tables.SineSource, 512);
  // A copy of the state: draws here leave the shared tables and other timbres untouched.
  t->random = tables.randomAfterNoise;
  BuildWavetable(t);
}

void ToggleBank(Timbre* t) {
  t->BankSelect = t->BankSelect == 0 ? 8 : 0;
}

void StepLevel(Timbre* t, int index, int direction) {
  // The index is masked to 0..7, and bank 1 adds 8.
  const int i = (index & 7) + (t->BankSelect ? 8 : 0);
  // The & 63 wraps: 0 down gives 63, and 63 up gives 0. A direction of 0 counts as up.
  t->HarmonicBanks[i] = static_cast<uint8_t>((t->HarmonicBanks[i] + (direction < 0 ? -1 : 1)) & 63);
}

void PickSource(Timbre* t, int source, bool shifted) {
  const SynthTables& tables = Tables();
  std::memcpy(t->HarmonicSources[source & 1],
              shifted ? tables.ShiftedSineSource : tables.SineSource, 512);
}

void LoadPreset(Timbre* t, int preset) {
  // Presets outside 1..3 leave the levels as they were.
  if (preset >= 1 && preset <= 3) std::memcpy(t->HarmonicBanks, HarmonicPresets[preset - 1], 16);
}

void RandomiseBank(Timbre* t, int bank) {
  const int first = (bank & 1) * 8;
  for (int k = 0; k < 8; ++k)
    t->HarmonicBanks[first + k] = static_cast<uint8_t>(Random(&t->random, 64));
}

void ClearBank(Timbre* t, int bank) {
  std::memset(t->HarmonicBanks + (bank & 1) * 8, 0, 8);
}

void SwapBanks(Timbre* t) {
  for (int k = 0; k < 8; ++k) {
    uint8_t low = t->HarmonicBanks[k];
    // The XOR with 32 toggles bit 5, the inversion flag, on both sides of the exchange.
    t->HarmonicBanks[k] = t->HarmonicBanks[8 + k] ^ 32;
    t->HarmonicBanks[8 + k] = low ^ 32;
  }
}

}  // namespace quandor
