/*
 * Builds the synth's shared lookup tables once and supplies the MT19937 generator that fills the
 * noise table and that every timbre continues from. SeedRandom leaves the index at 624, so the
 * first NextOutput call regenerates all 624 state words before tempering one. Random scales a
 * tempered word to 0..n-1. Tables() builds everything on its first call through a function-local
 * static, and BuildTables makes the noise draws before the generator is kept as randomAfterNoise.
 */
#include "synth/tables.h"

#include <cmath>

namespace quandor {

namespace {
uint32_t NextOutput(RandomGenerator* r) {
  if (r->mtIndex >= 624) {
    // The 625 of a default-constructed RandomGenerator lands here, so an unseeded generator runs
    // as if seeded with the reference default instead of reading unset state.
    if (r->mtIndex > 624) SeedRandom(r, 5489u);  // reference default seed
    uint32_t* mt = r->mtState;
    for (int i = 0; i < 624; ++i) {
      // The modulo lets word 623 pair with word 0, which this pass has already rewritten.
      uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
      mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    r->mtIndex = 0;
  }
  uint32_t y = r->mtState[r->mtIndex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

void BuildShapeTable(SynthTables* t) {
  for (uint32_t w = 0; w < 256; ++w)
    for (uint32_t j = 0; j < 256; ++j) {
      // The first w + 1 positions sweep the Wavetable's upper half (256..511) and the rest sweep
      // the lower half. Example w = 127: j = 64 gives q = 128, entry 384; j = 200 gives q = 400,
      // so 256 * 73 / 129 = 144.
      uint32_t q = 256 * j / (w + 1);
      // This branch runs only when j > w, so j - w is at least 1 and 256 - w at least 1. With w =
      // 255 every position stays in the upper half.
      t->ShapeTable[j][w] = static_cast<uint16_t>(q <= 255 ? 256 + q : 256 * (j - w) / (256 - w));
    }
}

void BuildSines(SynthTables* t) {
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < 512; ++k) {
    t->SineSource[k] =
        static_cast<uint8_t>(128 + std::lround(127.0 * std::sin(2.0 * pi * k / 511.0)));
    t->ShiftedSineSource[k] =
        static_cast<uint8_t>(128 + std::lround(127.0 * std::sin(2.0 * pi * (k - 127) / 511.0)));
  }
}

SynthTables* BuildTables() {
  auto* t = new SynthTables;  // lives for the whole process, shared read-only
  BuildShapeTable(t);
  SeedRandom(&t->randomAfterNoise, 0x12345678u);
  for (int k = 0; k < 4096; ++k)
    t->NoiseTable[k] = static_cast<uint8_t>(Random(&t->randomAfterNoise, 256));
  for (int k = 0; k < 4096; ++k) t->NoiseRows[k] = t->NoiseTable[k];
  BuildPitchTable(t->PitchTable, kOutputRate);
  BuildSines(t);
  return t;
}
}  // namespace

void SeedRandom(RandomGenerator* r, uint32_t seed) {
  r->mtState[0] = seed;
  for (uint32_t i = 1; i < 624; ++i)
    r->mtState[i] = 1812433253u * (r->mtState[i - 1] ^ (r->mtState[i - 1] >> 30)) + i;
  r->mtIndex = 624;
}

uint32_t Random(RandomGenerator* r, uint32_t n) {
  // The top 32 bits of output times n: output 0x80000000 with n = 64 gives 32, and n = 0 gives 0.
  return static_cast<uint32_t>((static_cast<uint64_t>(NextOutput(r)) * n) >> 32);
}

const SynthTables& Tables() {
  static const SynthTables* const tables = BuildTables();
  return *tables;
}

uint32_t PitchIncrement(uint16_t index, uint32_t rate) {
  // The mixer's wave position is bits 16..23 of the phase, so one cycle is 2^24 units and this
  // yields index cycles per second. For example, 440 at 48000 gives 153791. The 64-bit product is
  // needed because 4095 << 24 exceeds 32 bits.
  return static_cast<uint32_t>((static_cast<uint64_t>(index) << 24) / rate);
}

void BuildPitchTable(uint32_t* table, uint32_t rate) {
  for (uint32_t i = 0; i < 4096; ++i) table[i] = PitchIncrement(static_cast<uint16_t>(i), rate);
}

}  // namespace quandor
