// The timbre keys of the player's key table, each on the program's timbre from the start-up
// levels and sources.
#include <gtest/gtest.h>

#include <cstring>

#include "playback/callback.h"
#include "player/keys.h"
#include "synth/tables.h"
#include "synth/timbre.h"
#include "synth/wavetable.h"

namespace quandor {
namespace {

// Each test starts from the program's start-up timbre with bank 0 selected, because SetUp rebuilds
// the tables and reloads that timbre before every test.
class TimbreKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSynthTables();  // also puts the generator back where the NoiseTable left it
    BankSelect = 0;
    LoadStartupTimbre();
  }
  // Routes the key to the program engine's own timbre, the one the wavetable is built from; the
  // return value says whether the key was a timbre key.
  static bool Press(Key key, uint16_t modifiers = 0) {
    return TimbreKey(&ProgramEngine()->synth.timbre, key, modifiers);
  }
};

TEST_F(TimbreKeys, LevelKeysWrapAndFollowTheBank) {
  // Levels hold 0 to 63, so one step up from 63 wraps to 0 and shift steps 0 back down to 63.
  HarmonicBanks[0] = 63;
  Press(Key::Digit1);
  EXPECT_EQ(HarmonicBanks[0], 0);
  Press(Key::Digit1, kKeyShift);
  EXPECT_EQ(HarmonicBanks[0], 63);
  // Space moves the level keys to the upper eight entries: Digit8 then changes entry 8 + 7 = 15,
  // and the first eight stay as they were.
  Press(Key::Space);
  EXPECT_EQ(BankSelect, 8);
  uint8_t before[16];
  std::memcpy(before, HarmonicBanks, 16);
  Press(Key::Digit8);
  EXPECT_EQ(HarmonicBanks[15], (before[15] + 1) & 63);
  EXPECT_EQ(0, std::memcmp(HarmonicBanks, before, 8));
  Press(Key::Space);
  EXPECT_EQ(BankSelect, 0);
}

TEST_F(TimbreKeys, SwapTwiceRestoresAndMarksTheZeros) {
  // T rewrites both banks to the expected bytes, and shift+T puts back preset 0's levels.
  Press(Key::T);
  const uint8_t bank0[8] = {0x1F, 0x20, 0x0F, 0x20, 0x0C, 0x20, 0x0B, 0x20};
  const uint8_t bank1[8] = {0x3F, 0x20, 0x2F, 0x20, 0x2C, 0x20, 0x2B, 0x20};
  EXPECT_EQ(0, std::memcmp(HarmonicBanks, bank0, 8));
  EXPECT_EQ(0, std::memcmp(HarmonicBanks + 8, bank1, 8));
  Press(Key::T, kKeyShift);
  EXPECT_EQ(0, std::memcmp(HarmonicBanks, HarmonicPresets[0], 16));
}

TEST_F(TimbreKeys, PresetSourceAndClearKeys) {
  Press(Key::A);
  EXPECT_EQ(0, std::memcmp(HarmonicSources[0], ShiftedSineSource, 512));
  Press(Key::D);
  EXPECT_EQ(0, std::memcmp(HarmonicSources[1], ShiftedSineSource, 512));
  Press(Key::C);
  EXPECT_EQ(0, std::memcmp(HarmonicBanks, HarmonicPresets[1], 16));
  // A and D shift sources 0 and 1, C loads preset 1's levels, S and F put the sine back.
  Press(Key::X);  // levels back, sources stay shifted
  EXPECT_EQ(0, std::memcmp(HarmonicBanks, HarmonicPresets[0], 16));
  EXPECT_EQ(0, std::memcmp(HarmonicSources[0], ShiftedSineSource, 512));
  Press(Key::S);
  Press(Key::F);
  EXPECT_EQ(0, std::memcmp(HarmonicSources[0], SineSource, 512));
  EXPECT_EQ(0, std::memcmp(HarmonicSources[1], SineSource, 512));
  // With Q and W pressed, the rebuilt wavetable is flat at 128 in all 512 entries.
  Press(Key::Q);
  Press(Key::W);
  BuildWavetable();
  for (int i = 0; i < 512; ++i) ASSERT_EQ(WavetableAt(i), 128);
  EXPECT_FALSE(Press(Key::B));
  EXPECT_FALSE(Press(Key::F1));
}

TEST_F(TimbreKeys, RandomLevelKeysContinueTheGenerator) {
  // The expected levels depend on the generator state that SetUp restores: any other draw before E
  // and R would change them.
  Press(Key::E);
  const uint8_t first[8] = {55, 32, 42, 54, 20, 15, 2, 21};
  EXPECT_EQ(0, std::memcmp(HarmonicBanks, first, 8));
  Press(Key::R);
  const uint8_t second[8] = {59, 29, 15, 29, 40, 22, 28, 30};
  EXPECT_EQ(0, std::memcmp(HarmonicBanks + 8, second, 8));
}

}  // namespace
}  // namespace quandor
