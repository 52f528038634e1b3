// Synth lookup tables and the pseudo-random generator. The shared tables are built once, on
// first use from any thread (a function-local static), and are read-only afterwards.
#pragma once
#include <cstdint>

namespace quandor {

constexpr uint32_t kOutputRate = 48000;  // frames per second of every engine

// MT19937 with the reference seeding, regeneration and tempering. One per engine: the random
// timbre operations continue its sequence.
struct RandomGenerator {
  uint32_t mtState[624];
  int mtIndex = 625;  // 625: not seeded yet
};

void SeedRandom(RandomGenerator* random, uint32_t seed);
// A draw 0..n-1: (MT19937 output x n) >> 32.
uint32_t Random(RandomGenerator* random, uint32_t n);

struct SynthTables {
  uint32_t PitchTable[4096];         // phase increment per frame for i Hz at kOutputRate
  uint8_t NoiseTable[4096];          // pseudo-random wave positions
  int32_t NoiseRows[4096];           // the same widened to 32 bits, for the mixer's gathers
  uint16_t ShapeTable[256][256];     // [wave position][pulse width] -> Wavetable index
  uint8_t SineSource[512];           // sine on 128, period 511 steps
  uint8_t ShiftedSineSource[512];    // the same, started 127 steps earlier
  RandomGenerator randomAfterNoise;  // the generator after the NoiseTable's 4096 draws
};

// The tables every engine shares, built on the first call (thread-safe).
const SynthTables& Tables();

// The phase increment per frame for index Hz at rate frames per second.
uint32_t PitchIncrement(uint16_t index, uint32_t rate);

// Fills table[4096] with PitchIncrement(i, rate).
void BuildPitchTable(uint32_t* table, uint32_t rate);

// The pitch table index of a row's pitch byte and octave (16 steps per octave).
inline uint32_t PitchIndex(uint8_t pitch, uint8_t octave) {
  return ((256u + pitch) * 8u) >> (7 - (octave & 7));
}

// ---- The program's tables (player, tool, tests), defined with the program's engine ----
extern uint16_t sampleRate;        // output frames per second; 44100 until start-up
extern uint32_t PitchTable[4096];  // phase increment per frame for i Hz at sampleRate
extern const uint8_t (&NoiseTable)[4096];
extern const uint16_t (&ShapeTable)[256][256];
extern const uint8_t (&SineSource)[512];
extern const uint8_t (&ShiftedSineSource)[512];
// Builds PitchTable at sampleRate and puts the program's generator after the noise draws.
void InitSynthTables();
void BuildPitchTable();
uint32_t PitchIncrement(uint16_t index);
// A draw of the program's one generator.
uint32_t Random(uint32_t n);
inline uint32_t LookupPitch(uint8_t pitch, uint8_t octave) {
  return PitchTable[PitchIndex(pitch, octave)];
}

}  // namespace quandor
