// The audio thread against the main thread: SDL plays a song through the core's callback while
// the main thread does everything the player does at the same time (transport, mutes, boost,
// timbre keys with wavetable rebuilds, display reads). Built under ThreadSanitizer as well,
// where any unsynchronised access shows up as a race report. Also: what reaches the device
// equals the offline rendering byte for byte.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "playback/callback.h"
#include "playback/device.h"
#include "playback/sequencer.h"
#include "player/keys.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "synth/tables.h"
#include "synth/wavetable.h"
#include "tests/support/song_builder.h"

namespace quandor {
namespace {

using test::Cell;

// Several channels, rows that differ, a loop in the middle: every tick changes something.
test::SongRecipe BusySong(uint16_t rowsPerSecond, uint32_t rows, uint32_t loop) {
  test::SongRecipe recipe;
  recipe.channels = 4;
  recipe.rowsPerSecond = rowsPerSecond;
  recipe.loopRow = loop;
  for (uint32_t r = 0; r < rows; ++r) {
    std::vector<Cell> row;
    for (int c = 0; c < 4; ++c) {
      const uint16_t word = static_cast<uint16_t>(((r * 7 + c * 50) & 0xFF) | (3 + c) << 8 |
                                                  (c == 3 ? 0x0800 : 0) | ((r + c) & 1) << 14);
      row.push_back(Cell{word, static_cast<uint8_t>(r * 9), static_cast<uint8_t>(c == 1 ? 2 : 0),
                         static_cast<uint8_t>(200 - c * 30), static_cast<uint8_t>(90 + r)});
    }
    recipe.rows.push_back(row);
  }
  return recipe;
}

// SDL with the given audio driver; the environment is read at SDL_Init.
class LivePlayback : public ::testing::Test {
 protected:
  void StartSdl(const char* driver) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    sdlStarted = true;
  }
  void SetUp() override { test::ResetToProgramStart(); }
  void TearDown() override {
    if (sdlStarted) SDL_Quit();
    ReleaseSong();
  }
  bool sdlStarted = false;
};

TEST_F(LivePlayback, MainThreadWorksBesideTheAudioThread) {
  StartSdl("dummy");
  ASSERT_TRUE(test::LoadBytes(test::BuildSongBytes(BusySong(400, 300, 120)))) << LoadError;
  ASSERT_TRUE(OpenPlayback()) << SDL_GetError();
  StartPlayback();

  // The keys the player passes to the timbre controls: space, a, s, d, f, x, c, v, e, r, q,
  // w, t and the level keys 1 to 8 (with and without shift).
  const Key keys[] = {Key::Space,  Key::A,      Key::S,      Key::D,      Key::F,      Key::X,
                      Key::C,      Key::V,      Key::E,      Key::R,      Key::Q,      Key::W,
                      Key::T,      Key::Digit1, Key::Digit2, Key::Digit3, Key::Digit4, Key::Digit5,
                      Key::Digit6, Key::Digit7, Key::Digit8};
  const uint32_t start = SDL_GetTicks();
  uint32_t passes = 0, rowOutside = 0, clockBackwards = 0, lastClock = 0;
  long displaySum = 0;  // keeps the display reads from being optimised away
  while (SDL_GetTicks() - start < 1500) {
    switch (passes % 6) {
      case 0:
        SeekForward();
        break;
      case 1:
        SeekBack();
        break;
      case 2:
        if (passes % 60 == 2) RestartSong();
        break;
      case 3:
        MuteFlags[passes % 3].store(MuteFlags[passes % 3].load() ? 0 : 1);
        break;
      case 4:
        BoostMode.store(!BoostMode.load());
        break;
      case 5:
        TimbreKey(&ProgramEngine()->synth.timbre, keys[passes % (sizeof keys / sizeof keys[0])],
                  (passes & 1) ? kKeyShift : 0);
        BuildWavetable();
        break;
    }
    // What a display pass reads.
    const uint32_t row = CurrentRow.load(std::memory_order_relaxed);
    if (row >= RowCount) ++rowOutside;
    const uint32_t clock = PlayClock.load(std::memory_order_relaxed);
    if (clock < lastClock) ++clockBackwards;
    lastClock = clock;
    for (int c = 0; c <= lastVoice; ++c) {
      displaySum += RowByte(c, 4) + RowWord(c);
      displaySum += Voices[c].volume.load(std::memory_order_relaxed) +
                    Voices[c].pulseWidth.load(std::memory_order_relaxed) +
                    Voices[c].cutoff.load(std::memory_order_relaxed);
    }
    const uint32_t frames = CallbackFrames.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; i += 64)
      displaySum += ScopeBuffer[i].load(std::memory_order_relaxed);
    for (int i = 0; i < 512; i += 8) displaySum += WavetableAt(i);
    ++passes;
    if (passes % 16 == 0) SDL_Delay(1);
  }
  StopPlayback();

  EXPECT_EQ(rowOutside, 0u);
  EXPECT_EQ(clockBackwards, 0u);
  EXPECT_LT(CurrentRow.load(), RowCount);
  // The audio thread really ran: 1.5 s at 400 rows per second is far more than one tick.
  EXPECT_GT(PlayClock.load(), 300000u / 400 * 50) << "callback hardly ran";
  EXPECT_GT(passes, 100u);
  RecordProperty("display_sum", static_cast<int>(displaySum & 0x7FFFFFFF));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t LeadingZeroFrames(const std::vector<uint8_t>& bytes) {
  size_t i = 0;
  while (i + 4 <= bytes.size() && !bytes[i] && !bytes[i + 1] && !bytes[i + 2] && !bytes[i + 3])
    i += 4;
  return i / 4;
}

// For device buffers of one 2048-frame block (42.7 ms), the default and 1 s: the device
// takes several blocks per request, each filled by the 2048-frame callback.
TEST_F(LivePlayback, DeviceReceivesTheOfflineRendering) {
  for (int ms : {42, kPrecalcDefaultMs, 1000}) {
    SCOPED_TRACE(ms);
    test::ResetToProgramStart();
    SetDeviceBufferMs(ms);
    const uint32_t deviceFrames = DeviceBufferFrames();
    EXPECT_EQ(deviceFrames % 2048, 0u);
    const std::string capture = test::WriteTempFile({}, ".raw");
    ASSERT_FALSE(capture.empty());
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    StartSdl("disk");
    ASSERT_TRUE(test::LoadBytes(test::BuildSongBytes(BusySong(50, 40, 10)))) << LoadError;
    ASSERT_TRUE(OpenPlayback()) << SDL_GetError();
    StartPlayback();
    SDL_Delay(300);
    StopPlayback();
    SDL_Quit();
    sdlStarted = false;
    SetDeviceBufferMs(kPrecalcDefaultMs);
    EXPECT_EQ(CallbackFrames.load(), 2048u) << "the engine's callback saw other block sizes";
    std::vector<uint8_t> live = ReadAll(capture);
    std::remove(capture.c_str());
    ASSERT_GE(live.size(), 8u * 8192) << "the disk driver captured too little";
    ASSERT_EQ(live.size() % (deviceFrames * 4), 0u) << "the device took other buffer sizes";

    // The program-start state again, and the same song rendered as the tool does.
    test::ResetToProgramStart();
    const size_t frames = live.size() / 4;
    std::vector<uint8_t> offline(frames * 4 + 8192);
    for (size_t at = 0; at < frames * 4; at += 8192)
      AudioCallback(nullptr, offline.data() + at, 8192);
    offline.resize(frames * 4);

    // The driver writes silence while the device is still paused, before the first callback,
    // as fast as it can with no delay: how much depends on the machine's load, so it is not a
    // failure. The song itself starts with sound, so such a prefix is told apart from it.
    ASSERT_EQ(LeadingZeroFrames(offline), 0u) << "the song should start with sound";
    const size_t silence = LeadingZeroFrames(live);
    RecordProperty("leading_silent_frames_" + std::to_string(ms), static_cast<int>(silence));
    ASSERT_GT(live.size(), silence * 4);
    // Closing pauses the device first, so its very last buffer may be silence as well.
    size_t end = live.size();
    while (end >= silence * 4 + 8192 && std::all_of(live.begin() + (end - 8192), live.begin() + end,
                                                    [](uint8_t b) { return !b; }))
      end -= 8192;
    const size_t compared = end - silence * 4;
    ASSERT_GE(compared, 4u * 8192) << "too little of the song reached the device";
    size_t firstDiff = compared;
    for (size_t i = 0; i < compared; ++i)
      if (live[silence * 4 + i] != offline[i]) {
        firstDiff = i;
        break;
      }
    EXPECT_EQ(firstDiff, compared)
        << "live output differs from the offline rendering at byte " << firstDiff << " of "
        << compared << " (after " << silence << " silent frames)";
  }
}

TEST(DeviceBuffering, PrecalcValuesAndBufferSizes) {
  struct Case {
    const char* text;
    bool accepted;
    int ms;
  };
  const Case cases[] = {
      {"20", true, 20},
      {"2000", true, 2000},
      {"150", true, 150},
      {"19", false, 0},
      {"2001", false, 0},
      {"0", false, 0},
      {"-100", false, 0},
      {"abc", false, 0},
      {"100ms", false, 0},
      {"", false, 0},
      {" 100", false, 0},
      {"+100", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int ms = -1;
    EXPECT_EQ(ParsePrecalc(c.text, &ms), c.accepted) << c.text;
    EXPECT_EQ(ms, c.accepted ? c.ms : -1) << c.text;
  }
  EXPECT_FALSE(ParsePrecalc(nullptr, nullptr));

  // Milliseconds at 48000 frames per second, rounded up to 2048 frames times a power of two,
  // at most 32768 frames (SDL counts a buffer in 16 bits).
  sampleRate = 48000;
  const std::pair<int, uint32_t> sizes[] = {
      {20, 2048},   {42, 2048},    {43, 4096},    {85, 4096},    {86, 8192}, {128, 8192},
      {683, 32768}, {1000, 32768}, {2000, 32768}, {5000, 32768}, {1, 2048}};
  for (const auto& [ms, frames] : sizes) {
    SetDeviceBufferMs(ms);
    EXPECT_EQ(DeviceBufferFrames(), frames) << ms;
  }
  SetDeviceBufferMs(kPrecalcDefaultMs);
}

}  // namespace
}  // namespace quandor
