// The player's screen on the page: the player's own drawing code, fed with what the library
// reports about the song playing in the audio worklet (one snapshot per 2048 frames, the
// player's buffer size). The names below are the player's inputs, which on the desktop are
// bound to the program's one engine; here they are plain copies of the latest snapshot.
#include <atomic>
#include <cstring>
#include <string>

#include "player/player.h"
#include "player/scope.h"
#include "quandor/quandor.h"
#include "snapshot.h"
#include "synth/mixer.h"
#include "textscreen/textscreen.h"

namespace quandor {

namespace {
// Owned here, main thread only: storage behind the names the screen code reads.
uint16_t FeedRowsPerSecond = 1;
uint32_t FeedRowCount = 0;
uint16_t FeedMessageLength = 0;
std::string FeedMessage;
std::atomic<uint8_t> FeedRowBuffer[48];
Voice FeedVoices[8];
uint8_t FeedLastVoice = 0;
uint8_t FeedBanks[16];
uint8_t FeedBankSelect = 0;
std::atomic<uint8_t> FeedWavetable[512];
std::atomic<uint32_t> FeedCurrentRow{0};
std::atomic<uint32_t> FeedPlayClock{0};
std::atomic<bool> FeedBoost{false};
std::atomic<int16_t> FeedScope[65536];
std::atomic<uint32_t> FeedCallbackFrames{0};
}  // namespace

std::string SongFileName;
uint16_t& rowsPerSecond = FeedRowsPerSecond;
uint32_t& RowCount = FeedRowCount;
uint16_t& messageLength = FeedMessageLength;
std::string& message = FeedMessage;
std::atomic<uint8_t> (&RowBuffer)[48] = FeedRowBuffer;
uint16_t sampleRate = QUANDOR_SAMPLE_RATE;
Voice (&Voices)[8] = FeedVoices;
uint8_t& lastVoice = FeedLastVoice;
uint8_t (&HarmonicBanks)[16] = FeedBanks;
uint8_t& BankSelect = FeedBankSelect;
std::atomic<uint8_t> (&Wavetable)[512] = FeedWavetable;
std::atomic<uint32_t>& CurrentRow = FeedCurrentRow;
std::atomic<uint32_t>& PlayClock = FeedPlayClock;
std::atomic<bool>& BoostMode = FeedBoost;
std::atomic<int16_t> (&ScopeBuffer)[65536] = FeedScope;
std::atomic<uint32_t>& CallbackFrames = FeedCallbackFrames;

}  // namespace quandor

using namespace quandor;

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

extern "C" {

// Called once when the page starts: font and palette.
__attribute__((used)) void web_screen_init() {
  InitTextScreen();
}

// Starts the screen for a song the page has opened (for its information only; the worklet
// plays its own copy): the player's per-song resets and its static screen, nothing played yet.
__attribute__((used)) void web_screen_start(const quandor_song* song, const char* name) {
  SongFileName = name;
  FeedRowsPerSecond = static_cast<uint16_t>(quandor_get_rows_per_second(song));
  FeedRowCount = quandor_get_rows(song);
  size_t length = 0;
  const uint8_t* text = quandor_get_message(song, &length);
  FeedMessage.assign(reinterpret_cast<const char*>(text), length);
  FeedMessageLength = static_cast<uint16_t>(length);
  FeedLastVoice = static_cast<uint8_t>(quandor_get_channels(song) - 1);
  WebSnapshot empty{};
  empty.channels = static_cast<uint8_t>(quandor_get_channels(song));
  quandor_get_levels(song, empty.levels);
  quandor_get_wavetable(song, empty.wavetable);
  web_screen_apply(&empty);
  PatternStep = 2;
  StartSongState();
  DrawStaticScreen();
}

// Copies a snapshot from the worklet into the player's inputs.
__attribute__((used)) void web_screen_apply(const WebSnapshot* s) {
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 6; ++k) FeedRowBuffer[c * 6 + k].store(s->row[c][k], kRelaxed);
    FeedVoices[c].volume.store(s->voice[c][0], kRelaxed);
    FeedVoices[c].pulseWidth.store(s->voice[c][1], kRelaxed);
    FeedVoices[c].cutoff.store(s->voice[c][2], kRelaxed);
  }
  std::memcpy(FeedBanks, s->levels, 16);
  FeedBankSelect = s->bank ? 8 : 0;
  for (int i = 0; i < 512; ++i) FeedWavetable[i].store(s->wavetable[i], kRelaxed);
  FeedCurrentRow.store(s->nextRow, kRelaxed);
  FeedPlayClock.store(s->playClock, kRelaxed);
  FeedBoost.store(s->boost != 0, kRelaxed);
  const uint32_t n = s->scopeCount < kWebScopeFrames ? s->scopeCount : kWebScopeFrames;
  for (uint32_t i = 0; i < n; ++i) FeedScope[i].store(s->scope[i], kRelaxed);
  FeedCallbackFrames.store(n, kRelaxed);
}

// One pass of the player's display loop (without its sleep): draw, then the key the page took
// as the program's key code (0 for none; only the keys that act on the screen itself, the
// others went to the worklet), then the lower-view reset after a move backwards, as the
// desktop pass does.
__attribute__((used)) void web_screen_pass(uint32_t key) {
  DrawPass();
  switch (static_cast<Key>(key)) {
    case Key::Tab:  // either view starts empty
      PatternView = !PatternView;
      FillRows(17, 33, 0);
      ClearScopePixels();
      break;
    case Key::Up:
      if (PatternStep > 0) --PatternStep;
      break;
    case Key::Down:
      if (PatternStep < 255) ++PatternStep;
      break;
    default:
      break;
  }
  if (RowSnapshot < LastScrollRow) ResetLowerView();
}

__attribute__((used)) const uint8_t* web_screen_pixels() {
  return PixelBuffer;
}

__attribute__((used)) const uint8_t* web_screen_palette() {
  return reinterpret_cast<const uint8_t*>(Palette16);
}

__attribute__((used)) int web_screen_pattern_view() {
  return PatternView ? 1 : 0;
}

}  // extern "C"
