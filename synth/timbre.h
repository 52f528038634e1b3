// The timbre operations: harmonic levels, presets, random levels and source waveforms. They
// change the levels and sources only; the caller rebuilds the wavetable afterwards (the library
// after every call).
#pragma once
#include "synth/wavetable.h"

namespace quandor {

// Start-up timbre: bank 0 selected, preset 1 in both banks, the SineSource in both sources,
// the generator where the NoiseTable left it, and the wavetable built from them.
void LoadStartupTimbre(Timbre* t);

// BankSelect becomes 8 if it was 0, otherwise 0.
void ToggleBank(Timbre* t);
// Level index (0..7) of the selected bank up (direction > 0) or down by one, masked with 63.
void StepLevel(Timbre* t, int index, int direction);
// Source 0 or 1 becomes the SineSource or, when shifted, the ShiftedSineSource.
void PickSource(Timbre* t, int source, bool shifted);
// All 16 levels become preset (1..3).
void LoadPreset(Timbre* t, int preset);
// The levels of bank 0 or 1 become 8 successive draws of Random(64).
void RandomiseBank(Timbre* t, int bank);
// The levels of bank 0 or 1 become 0.
void ClearBank(Timbre* t, int bank);
// The banks change places with every level's inversion flag toggled.
void SwapBanks(Timbre* t);

// ---- The program's timbre (player, tool, tests), defined with the program's engine ----
// Start-up levels and sources: preset 1 in both banks and the SineSource in both sources.
void LoadStartupTimbre();

}  // namespace quandor
