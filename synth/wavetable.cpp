/*
 * Builds each 256-byte half of the wavetable as the sum of eight harmonics of its source, scaled
 * by the bank's levels. It then publishes the new bytes by bumping the generation.
 */
#include "synth/wavetable.h"

namespace quandor {

const uint8_t HarmonicPresets[3][16] = {
    {0x1F, 0x00, 0x0F, 0x00, 0x0C, 0x00, 0x0B, 0x00, 0x3F, 0x00, 0x2F, 0x00, 0x2C, 0x00, 0x2B,
     0x00},
    {0x0F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x0E, 0x25, 0x22, 0x00, 0x00, 0x00,
     0x00},
    {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00,
     0x00},
};

void BuildWavetable(Timbre* t) {
  for (int h = 0; h < 2; ++h) {
    for (int n = 0; n < 256; ++n) {
      int16_t acc = 0;
      for (int k = 0; k < 8; ++k) {
        uint8_t level = t->HarmonicBanks[8 * h + k];
        // Harmonic k + 1 steps through the source k + 1 times as fast, wrapping at 512.
        uint8_t src = t->HarmonicSources[h][(n * (k + 1)) % 512];
        // Bit 5 clear XORs with 128 and centres the sample. Bit 5 set XORs with 127, which also
        // inverts it: src 200 gives 72, or -73 when inverted.
        int8_t s = static_cast<int8_t>(src ^ static_cast<uint8_t>(128 - (level >> 5)));
        int p = (level & 31) * s;
        acc = static_cast<int16_t>(acc + p / 16);  // C++ division truncates toward zero
      }
      if (acc < -128) acc = -128;
      if (acc > 127) acc = 127;
      t->Wavetable[256 * h + n].store(static_cast<uint8_t>(acc + 128), std::memory_order_relaxed);
    }
  }
  // Release after the relaxed byte stores, so a reader that loads the new generation with acquire
  // also sees these bytes.
  t->WavetableGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace quandor
