#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "synth/mixer.h"
#include "synth/mixer_kernels.h"
#include "synth/tables.h"
#include "synth/timbre.h"
#include "synth/wavetable.h"
#include "tests/support/song_builder.h"

namespace quandor {
namespace {

class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetToProgramStart();
    lastVoice = 0;
  }
  void SetWave(uint8_t value) {
    for (auto& e : Wavetable) e.store(value, std::memory_order_relaxed);
    WavetableGeneration.fetch_add(1, std::memory_order_release);
  }
  std::vector<int16_t> Mix(uint32_t frames) {
    std::vector<int16_t> out(2 * frames);
    MixFrames(out.data(), frames);
    return out;
  }
};

TEST_F(Mixer, PulseWidthChangesOnlyAtACycleStart) {
  Voice& v = Voices[0];
  v.increment = 1u << 16;  // one wave position per frame
  v.phase = 250u << 16;
  v.lastPhaseByte = 250;
  v.activePulseWidth = 0;
  v.pulseWidth = 127;
  v.volume = 255;
  v.cutoff = 255;
  Mix(4);  // positions 251..254
  EXPECT_EQ(v.activePulseWidth, 0);
  Mix(1);  // 255
  EXPECT_EQ(v.activePulseWidth, 0);
  Mix(1);  // wraps to 0: a new cycle
  EXPECT_EQ(v.activePulseWidth, 127);
  v.pulseWidth = 30;
  Mix(100);
  EXPECT_EQ(v.activePulseWidth, 127);
}

TEST_F(Mixer, FilterFloorsTowardMinusInfinity) {
  struct Case {
    uint8_t state, sample, cutoff, expect;
  };
  const Case cases[] = {
      {128, 168, 15, 130}, {130, 127, 15, 129}, {127, 130, 15, 127},
      {200, 10, 0, 199},   {10, 200, 0, 10},    {40, 222, 255, 222},
  };
  for (const Case& c : cases) {
    SetWave(c.sample);
    Voice& v = Voices[0];
    v.filterState = c.state;
    v.cutoff = c.cutoff;
    v.increment = 0;
    Mix(1);
    EXPECT_EQ(v.filterState, c.expect) << int(c.state) << "->" << int(c.sample);
  }
}

TEST_F(Mixer, ShiftOfSixteenGivesZeroOrMinusOne) {
  SetWave(128);
  Voice& v = Voices[0];
  v.volume = 200;
  v.cutoff = 0;  // state only falls, so it stays where it is set above 128
  v.leftShift = 16;
  v.rightShift = 16;
  v.filterState = 140;
  auto out = Mix(1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  v.filterState = 100;
  v.cutoff = 255;
  SetWave(100);
  out = Mix(1);
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[1], -1);
}

TEST_F(Mixer, EightLoudVoicesSumExactly) {
  SetWave(0);
  lastVoice = 7;
  for (Voice& v : Voices) {
    v.volume = 255;
    v.filterState = 0;
    v.cutoff = 255;
    v.leftShift = 3;
    v.rightShift = 3;
  }
  auto out = Mix(1);
  EXPECT_EQ(out[0], -(255 * 128));
  EXPECT_EQ(out[1], -(255 * 128));
}

TEST_F(Mixer, VoicesAboveLastVoiceAreNeitherAdvancedNorHeard) {
  Voices[1].increment = 12345;
  Voices[1].volume = 255;
  Voices[1].cutoff = 255;
  Voices[0].volume = 0;
  auto out = Mix(10);
  EXPECT_EQ(Voices[1].phase, 0u);
  for (int16_t s : out) EXPECT_EQ(s, 0);
  EXPECT_EQ(Voices[0].phase, 0u);
}

// Every field of every voice and lastVoice, so that one starting point can be mixed twice.
struct EngineCopy {
  struct Fields {
    uint32_t increment, phase;
    uint8_t pulseWidth, volume, cutoff, noise, filterState, leftShift, rightShift, activePulseWidth,
        lastPhaseByte;
    bool operator==(const Fields&) const = default;
  } voices[8];
  uint8_t voiceLast;

  static EngineCopy Take() {
    EngineCopy c;
    for (int v = 0; v < 8; ++v) {
      const Voice& x = Voices[v];
      c.voices[v] = {x.increment,        x.phase,         x.pulseWidth.load(),
                     x.volume.load(),    x.cutoff.load(), x.noise,
                     x.filterState,      x.leftShift,     x.rightShift,
                     x.activePulseWidth, x.lastPhaseByte};
    }
    c.voiceLast = lastVoice;
    return c;
  }
  void Put() const {
    for (int v = 0; v < 8; ++v) {
      Voice& x = Voices[v];
      const Fields& f = voices[v];
      x.increment = f.increment;
      x.phase = f.phase;
      x.pulseWidth = f.pulseWidth;
      x.volume = f.volume;
      x.cutoff = f.cutoff;
      x.noise = f.noise;
      x.filterState = f.filterState;
      x.leftShift = f.leftShift;
      x.rightShift = f.rightShift;
      x.activePulseWidth = f.activePulseWidth;
      x.lastPhaseByte = f.lastPhaseByte;
    }
    lastVoice = voiceLast;
  }
  bool operator==(const EngineCopy&) const = default;
};

// What a tick may do between two calls, drawn at random: new pitches (slow, fast, and now and
// then any 32-bit increment), widths, volumes, cutoffs, noise on any voice, shifts 0 to 16, a
// different channel count; sometimes a new wavetable, rebuilt from random levels or written
// byte by byte.
void RandomTick(std::mt19937& rng) {
  if (rng() % 8 == 0) lastVoice = rng() % 8;
  for (Voice& v : Voices) {
    if (rng() % 2) {
      const uint32_t kind = rng() % 8;
      v.increment = kind == 0 ? rng() : kind < 3 ? rng() % 20000 : rng() % 1500000;
    }
    if (rng() % 2) v.pulseWidth = rng() & 255;
    if (rng() % 2) v.volume = rng() & 255;
    if (rng() % 2) v.cutoff = rng() & 255;
    if (rng() % 4 == 0) v.noise = rng() % 3 == 0;
    if (rng() % 3 == 0) v.leftShift = rng() % 17;
    if (rng() % 3 == 0) v.rightShift = rng() % 17;
  }
  const uint32_t wave = rng() % 16;
  if (wave == 0) {
    for (uint8_t& level : HarmonicBanks) level = rng() & 63;
    BuildWavetable();
  } else if (wave == 1) {
    for (auto& e : Wavetable) e.store(rng() & 255, std::memory_order_relaxed);
    WavetableGeneration.fetch_add(1, std::memory_order_release);
  }
}

// Mixes a long random sequence of calls through kernel and through the reference from the same
// starting points; success if every frame and every voice field agrees.
testing::AssertionResult MatchesReference(MixKernel kernel, uint32_t seed, int calls) {
  std::mt19937 rng(seed);
  test::ResetToProgramStart();
  for (Voice& v : Voices) {
    v.phase = rng();
    v.filterState = rng() & 255;
    v.activePulseWidth = rng() & 255;
    v.lastPhaseByte = rng() & 255;
  }
  lastVoice = 7;
  uint64_t voiceFrames = 0;
  for (int call = 0; call < calls; ++call) {
    RandomTick(rng);
    // Mostly short calls (a tick every few frames), some up to 4096 frames.
    const uint32_t frames = rng() % 4 == 0 ? 1 + rng() % 4096 : 1 + rng() % 64;
    const EngineCopy before = EngineCopy::Take();
    std::vector<int16_t> fast(2 * frames), slow(2 * frames);
    MixFramesWith(kernel, fast.data(), frames);
    const EngineCopy afterFast = EngineCopy::Take();
    before.Put();
    MixFramesReference(slow.data(), frames);
    voiceFrames += uint64_t{frames} * (lastVoice + 1);
    for (uint32_t i = 0; i < 2 * frames; ++i)
      if (fast[i] != slow[i])
        return testing::AssertionFailure()
               << "call " << call << " (" << frames << " frames, " << lastVoice + 1
               << " voices): frame " << i / 2 << (i % 2 ? " right " : " left ") << fast[i]
               << ", reference " << slow[i];
    if (!(afterFast == EngineCopy::Take()))
      return testing::AssertionFailure() << "call " << call << ": voice fields differ";
  }
  return testing::AssertionSuccess() << voiceFrames << " voice-frames agree";
}

// Every kernel this CPU can run (not only the one MixFrames picked) against the
// one-frame-at-a-time definition.
TEST_F(Mixer, BlockMixerMatchesTheReference) {
  int count = 0;
  const MixPath* paths = SupportedMixPaths(&count);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(paths[0].name, "scalar");
  for (int p = 0; p < count; ++p) {
    for (uint32_t seed : {7u, 8u, 9u}) {
      const testing::AssertionResult result = MatchesReference(paths[p].kernel, seed, 400);
      EXPECT_TRUE(result) << paths[p].name << ", seed " << seed;
      std::printf("%s, seed %u: %s\n", paths[p].name, seed, result.message());
    }
  }
}

// A build that left a wide kernel out, or a CPU check that never says yes, would leave
// BlockMixerMatchesTheReference testing the scalar kernel alone.
TEST_F(Mixer, TheWideKernelsAreThereWhereTheCpuHasThem) {
  int count = 0;
  const MixPath* paths = SupportedMixPaths(&count);
  std::vector<std::string> names;
  for (int p = 0; p < count; ++p) names.push_back(paths[p].name);
#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  EXPECT_EQ(std::count(names.begin(), names.end(), "avx2"), avx2 ? 1 : 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "avx512"), avx512 ? 1 : 0);
#else
  EXPECT_EQ(names, std::vector<std::string>{"scalar"});
#endif
  // MixFrames runs the widest, unless QUANDOR_MIXER names another supported one.
  std::string want = names.back();
  if (const char* forced = std::getenv("QUANDOR_MIXER"))
    if (std::count(names.begin(), names.end(), forced)) want = forced;
  EXPECT_EQ(ChosenMixPath().name, want);
}

// Kernels that are right but for one deliberate fault; the comparison must catch each fault
// and pass the kernel without one.
enum class Fault { kNone, kSwitchOneFrameLate, kSaturatingSum };

template <Fault F>
void KernelWith(MixVoice* voices, int voiceCount, const int32_t*, const uint8_t* shaped,
                const int32_t* noise, int16_t* frames, uint32_t count) {
  bool pending[8] = {};
  for (uint32_t f = 0; f < count; ++f) {
    int32_t left = 0, right = 0;
    for (int i = 0; i < voiceCount; ++i) {
      MixVoice& v = voices[i];
      v.phase += v.increment;
      const uint8_t pos = static_cast<uint8_t>(v.phase >> 16);
      if (F == Fault::kSwitchOneFrameLate) {
        if (pending[i]) v.activePulseWidth = v.pulseWidth;
        pending[i] = v.lastPhaseByte > pos;
      } else if (v.lastPhaseByte > pos) {
        v.activePulseWidth = v.pulseWidth;
      }
      v.lastPhaseByte = pos;
      const uint8_t row = v.noise ? noise[v.phase >> 20] : pos;
      const int32_t sample = shaped[256 * v.activePulseWidth + row];
      const int32_t fs = v.filterState;
      v.filterState = static_cast<uint8_t>(fs + (((v.cutoff + 1) * (sample - fs)) >> 8));
      const int32_t value = v.volume * (v.filterState - 128);
      left += value >> v.leftShift;
      right += value >> v.rightShift;
    }
    if (F == Fault::kSaturatingSum) {
      left = std::clamp(left, -32768, 32767);
      right = std::clamp(right, -32768, 32767);
    }
    frames[2 * f] = static_cast<int16_t>(static_cast<uint16_t>(left));
    frames[2 * f + 1] = static_cast<int16_t>(static_cast<uint16_t>(right));
  }
}

TEST_F(Mixer, TheComparisonCatchesAWrongKernel) {
  struct Case {
    const char* name;
    MixKernel kernel;
    bool right;
  };
  const Case cases[] = {
      {"no fault", KernelWith<Fault::kNone>, true},
      {"switch one frame late", KernelWith<Fault::kSwitchOneFrameLate>, false},
      {"saturating sum", KernelWith<Fault::kSaturatingSum>, false},
  };
  for (const Case& c : cases) {
    const testing::AssertionResult result = MatchesReference(c.kernel, 11, 400);
    EXPECT_EQ(static_cast<bool>(result), c.right) << c.name << ": " << result.message();
    std::printf("%s: %s\n", c.name, result.message());
  }
}

// The shaped tables a kernel reads are stale once the wavetable is rebuilt.
TEST_F(Mixer, ARebuiltWavetableIsHeardFromTheNextCall) {
  Voice& v = Voices[0];
  v.increment = 1u << 16;
  v.volume = 255;
  v.cutoff = 255;
  v.pulseWidth = 100;
  v.activePulseWidth = 100;
  Mix(300);  // the table of width 100 made from the start-up wavetable
  std::vector<uint8_t> old(512), rebuilt(512);
  for (int i = 0; i < 512; ++i) old[i] = WavetableAt(i);
  HarmonicBanks[0] = 0x3F;  // the first harmonic inverted at full level
  BuildWavetable();
  for (int i = 0; i < 512; ++i) rebuilt[i] = WavetableAt(i);
  ASSERT_NE(old, rebuilt);
  const EngineCopy start = EngineCopy::Take();
  auto fast = Mix(300);
  start.Put();
  std::vector<int16_t> slow(600);
  MixFramesReference(slow.data(), 300);
  EXPECT_EQ(fast, slow);
}

}  // namespace
}  // namespace quandor
