/*
 * Checks the synthesizer's precomputed tables against fixed expected values: pitch increments at
 * two sample rates, pitch lookups, the pulse shaping table, the seeded noise table and the random
 * draws after it, the sine sources, and wavetables built from harmonic levels. Tests change the
 * shared global sampleRate, so each test starts at 44100 with InitSynthTables and ends by
 * restoring 44100. The Wavetables fixture loads sines into both harmonic sources and zeroes the
 * sixteen bank levels, so each test builds from silence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "synth/tables.h"
#include "synth/wavetable.h"

namespace quandor {
namespace {

class SynthTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rate must be set before InitSynthTables, because the pitch table is derived from it.
    sampleRate = 44100;
    InitSynthTables();
  }
  void TearDown() override { sampleRate = 44100; }
};

TEST_F(SynthTables, PitchTableAtBothRates) {
  EXPECT_EQ(PitchTable[0], 0u);
  EXPECT_EQ(PitchTable[1], 380u);
  // Each entry is (i << 24) / rate, truncated: index 1 gives 16777216 / 44100 = 380 and 16777216 /
  // 48000 = 349.
  uint32_t old[4096];
  std::memcpy(old, PitchTable, sizeof old);
  sampleRate = 48000;
  BuildPitchTable();
  EXPECT_EQ(PitchTable[0], 0u);
  EXPECT_EQ(PitchTable[1], 349u);
  for (int i = 1; i < 4096; ++i) {
    ASSERT_NE(PitchTable[i], old[i]) << i;
    ASSERT_EQ(PitchTable[i], (static_cast<uint64_t>(i) << 24) / 48000) << i;
  }
}

TEST_F(SynthTables, LookupPitchIndices) {
  struct Case {
    uint8_t pitch, octave;
    int index;
  };
  // The cases fit an index of (256 + pitch) scaled by 2 to the power (octave - 4): octave 0 gives
  // 271 >> 4 = 16 but 272 >> 4 = 17, and octave 5 gives 257 << 1 = 514.
  const Case cases[] = {{0, 0, 16},
                        {15, 0, 16},
                        {16, 0, 17},
                        {0, 4, 256},
                        {128, 4, 384},
                        {255, 4, 511},
                        {255, 7, 2048 + 8 * 255},
                        {1, 5, 514}};
  for (const Case& c : cases)
    EXPECT_EQ(LookupPitch(c.pitch, c.octave), PitchTable[c.index])
        << int(c.pitch) << " " << int(c.octave);
}

TEST_F(SynthTables, ShapeTableSamples) {
  struct Case {
    int w, j, value;
  };
  const Case cases[] = {
      {0, 0, 256},     {0, 1, 1},     {0, 255, 255},   {1, 0, 256},   {1, 1, 384},
      {1, 2, 1},       {1, 255, 254}, {64, 1, 259},    {64, 64, 508}, {64, 65, 1},
      {64, 255, 254},  {127, 1, 258}, {127, 127, 510}, {127, 128, 1}, {200, 1, 257},
      {200, 200, 510}, {200, 201, 4}, {200, 255, 251}, {254, 1, 257}, {254, 254, 510},
      {254, 255, 128}, {255, 1, 257}, {255, 255, 511},
  };
  // The table is indexed [row][width], the reverse of the order in each case.
  for (const Case& c : cases) EXPECT_EQ(ShapeTable[c.j][c.w], c.value) << c.w << "," << c.j;
  for (int j = 0; j < 256; ++j) {
    EXPECT_EQ(ShapeTable[j][255], 256 + j);
    for (int w = 0; w < 256; ++w) {
      ASSERT_GE(ShapeTable[j][w], 1);
      ASSERT_LE(ShapeTable[j][w], 511);
    }
  }
}

TEST_F(SynthTables, NoiseTableIsTheSeededSequence) {
  const uint8_t first[8] = {198, 9, 167, 225, 181, 100, 111, 242};
  const uint8_t last[8] = {21, 92, 158, 144, 189, 150, 193, 231};
  EXPECT_EQ(0, std::memcmp(NoiseTable, first, 8));
  // 4088 selects the table's final eight entries.
  EXPECT_EQ(0, std::memcmp(NoiseTable + 4088, last, 8));
}

TEST_F(SynthTables, RandomContinuesAfterTheNoiseTable) {
  const uint32_t firstKey[8] = {55, 32, 42, 54, 20, 15, 2, 21};
  const uint32_t secondKey[8] = {59, 29, 15, 29, 40, 22, 28, 30};
  // The expected draws assume the generator state that SetUp's InitSynthTables leaves behind.
  for (uint32_t v : firstKey) EXPECT_EQ(Random(64), v);
  for (uint32_t v : secondKey) EXPECT_EQ(Random(64), v);
}

TEST_F(SynthTables, SineSources) {
  const uint8_t start[4] = {128, 130, 131, 133};
  EXPECT_EQ(0, std::memcmp(SineSource, start, 4));
  EXPECT_EQ(SineSource[127], 255);
  EXPECT_EQ(SineSource[128], 255);
  EXPECT_EQ(SineSource[129], 255);
  EXPECT_EQ(SineSource[255], 129);
  EXPECT_EQ(SineSource[256], 127);
  EXPECT_EQ(SineSource[511], 128);
  // Peak 255 at 127 to 129 and midpoint crossing between 255 and 256; the smallest value is 1, not
  // 0.
  EXPECT_EQ(*std::min_element(SineSource, SineSource + 512), 1);
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(ShiftedSineSource[k], 1) << k;
  EXPECT_EQ(ShiftedSineSource[7], 2);
  EXPECT_EQ(ShiftedSineSource[127], 128);
  EXPECT_EQ(ShiftedSineSource[511], 1);
}

class Wavetables : public SynthTables {
 protected:
  void SetUp() override {
    SynthTables::SetUp();
    // Sources 0 and 1 are both replaced with the sine, so expected values can be written in terms
    // of SineSource.
    std::memcpy(HarmonicSources[0], SineSource, 512);
    std::memcpy(HarmonicSources[1], SineSource, 512);
    std::memset(HarmonicBanks, 0, 16);
  }
  void Build(const uint8_t* levels) {
    std::memcpy(HarmonicBanks, levels, 16);
    BuildWavetable();
  }
};

TEST_F(Wavetables, SilentAndSingleHarmonics) {
  uint8_t levels[16] = {};
  Build(levels);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(WavetableAt(i), 128) << i;
  // At level 16, bank 0 reproduces SineSource exactly, and only in entries 0 to 255; the other
  // half stays at the midpoint 128.
  levels[0] = 16;
  Build(levels);
  for (int n = 0; n < 256; ++n) {
    ASSERT_EQ(WavetableAt(n), SineSource[n]) << n;
    ASSERT_EQ(WavetableAt(256 + n), 128) << n;
  }
  levels[0] = 0;
  // 48 is the inversion flag 32 plus amplitude 16: bank 8 writes only entries 256 to 511, as 255
  // minus the sine.
  levels[8] = 48;
  Build(levels);
  for (int n = 0; n < 256; ++n) {
    ASSERT_EQ(WavetableAt(n), 128) << n;
    ASSERT_EQ(WavetableAt(256 + n), 255 - SineSource[n]) << n;
  }
  levels[8] = 32;  // inversion flag with amplitude 0 contributes nothing
  Build(levels);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(WavetableAt(i), 128) << i;
}

TEST_F(Wavetables, PresetCheckValues) {
  struct Entry {
    int index, value;
  };
  struct Case {
    int preset;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {1,
       {{0, 128},
        {1, 148},
        {2, 168},
        {3, 189},
        {4, 208},
        {5, 228},
        {6, 248},
        {7, 255},
        {64, 255},
        {255, 143},
        {256, 127},
        {257, 104},
        {258, 85},
        {259, 63},
        {384, 0},
        {511, 108}}},
      {2,
       {{0, 128},
        {1, 129},
        {2, 130},
        {3, 132},
        {64, 219},
        {128, 247},
        {256, 127},
        {257, 124},
        {258, 122},
        {259, 118},
        {384, 0}}},
      {3,
       {{0, 128},
        {1, 131},
        {2, 134},
        {3, 137},
        {64, 255},
        {128, 127},
        {256, 127},
        {257, 121},
        {258, 115},
        {259, 108},
        {384, 127}}},
  };
  for (const Case& c : cases) {
    // Presets are numbered from 1 in the cases and indexed from 0 in HarmonicPresets.
    Build(HarmonicPresets[c.preset - 1]);
    for (const Entry& e : c.entries)
      EXPECT_EQ(WavetableAt(e.index), e.value) << "preset " << c.preset << " entry " << e.index;
  }
  Build(HarmonicPresets[0]);
  int high = 0, low = 0;
  for (int i = 0; i < 512; ++i) {
    high += WavetableAt(i) == 255;
    low += WavetableAt(i) == 0;
  }
  // Equal counts at 0 and at 255 show preset 1 clipped symmetrically at both ends.
  EXPECT_EQ(high, 243);
  EXPECT_EQ(low, 243);
}

TEST_F(Wavetables, DivisionTruncatesTowardZero) {
  // Source entry values chosen so one harmonic's product is -15, 15 or -16.
  uint8_t levels[16] = {};
  levels[0] = 1;
  std::memset(HarmonicSources[0], 128, 512);
  HarmonicSources[0][0] = 128 - 15;
  HarmonicSources[0][1] = 128 + 15;
  HarmonicSources[0][2] = 128 - 16;
  Build(levels);
  // At level 1, each product divided by 16 truncates toward zero: -15 gives 0 (flooring would give
  // -1), so 128.
  EXPECT_EQ(WavetableAt(0), 128);
  EXPECT_EQ(WavetableAt(1), 128);
  // -16 / 16 is exactly -1, giving 127.
  EXPECT_EQ(WavetableAt(2), 127);
}

}  // namespace
}  // namespace quandor
