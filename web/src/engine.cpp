// The worklet's side: one playing song through the library's C API, the player's keys that
// act on the sound, and the snapshots for the page's screen. One instance per worklet.
#include <cstdint>
#include <cstring>

#include "quandor/quandor.h"
#include "snapshot.h"
#include "textscreen/keys.h"

namespace {

using quandor::Key;
using quandor::kKeyAlt;
using quandor::kKeyShift;

constexpr uint32_t kPlayClockCeiling = 1799999999u;  // the player's clock stops at 99:59

struct WebPlayer {
  quandor_song* song = nullptr;
  uint32_t clockBase = 0;     // play time of the songs before this one
  bool pending = false;       // a transport key has chosen the next row ...
  uint32_t pendingRow = 0;    // ... this one ...
  uint64_t pendingTicks = 0;  // ... until the tick after this many ticks has run
  unsigned mute = 0;
  int sources[2] = {0, 0};  // shifted or not, as the last a, s, d, f keys chose
};
WebPlayer Player;  // owned here; the worklet plays one song at a time

// Row ticks run before frames 0, F, 2F, ...: how many have run after frames rendered.
uint64_t TicksRun(const quandor_song* song) {
  const uint64_t frame = quandor_get_frame(song);
  const uint64_t perRow = quandor_get_frames_per_row(song);
  return frame == 0 ? 0 : (frame - 1) / perRow + 1;
}

// The row the next tick plays, as the player's CurrentRow holds it.
uint32_t NextRow(const quandor_song* song) {
  if (Player.pending && TicksRun(song) == Player.pendingTicks) return Player.pendingRow;
  Player.pending = false;
  const int64_t row = quandor_get_row(song);
  if (row < 0) return 0;
  const uint32_t next = static_cast<uint32_t>(row) + 1;
  return next < quandor_get_rows(song) ? next : quandor_get_loop_row(song);
}

void Transport(int (*op)(quandor_song*), uint32_t row) {
  op(Player.song);
  Player.pending = true;
  Player.pendingRow = row;
  Player.pendingTicks = TicksRun(Player.song);
}

}  // namespace

extern "C" {

// Opens size bytes as the song to play, closing the one before; it plays on forever, as in the
// player. Returns 0 or the library's error code (the song before then keeps playing).
__attribute__((used)) int web_open(const void* data, size_t size) {
  int error = QUANDOR_OK;
  quandor_song* song = quandor_open_memory(data, size, &error);
  if (!song) return error;
  if (Player.song) {
    // As in the player, the clock runs on from one song to the next, and the boost, the mutes
    // and the timbre stay as the keys left them.
    uint64_t clock = Player.clockBase +
                     TicksRun(Player.song) * (300000u / quandor_get_rows_per_second(Player.song));
    Player.clockBase = clock > kPlayClockCeiling ? kPlayClockCeiling : static_cast<uint32_t>(clock);
    quandor_set_boost(song, quandor_get_boost(Player.song));
    for (int source = 0; source < 2; ++source) {
      quandor_set_source(song, source, Player.sources[source]);
    }
    uint8_t levels[16];
    quandor_get_levels(Player.song, levels);
    for (int bank = 0; bank < 2; ++bank) {
      quandor_clear_bank(song, bank);
      quandor_select_bank(song, bank);
      for (int i = 0; i < 8; ++i) {
        for (int step = 0; step < levels[bank * 8 + i]; ++step) quandor_step_level(song, i, 1);
      }
    }
    quandor_select_bank(song, quandor_get_bank(Player.song));
    quandor_close(Player.song);
  }
  Player.song = song;
  Player.pending = false;
  quandor_set_repeat(song, -1);
  quandor_set_mute(song, Player.mute);
  return QUANDOR_OK;
}

// Renders count frames of float stereo, interleaved; 0 without a song.
__attribute__((used)) size_t web_render(float* frames, size_t count) {
  return quandor_render_float(Player.song, frames, count);
}

// The player's keys that act on the sound (the screen handles Tab and the up and down arrows
// itself): the program's key code and modifier flags, which the page sends.
__attribute__((used)) void web_key(uint32_t code, uint32_t modifiers) {
  quandor_song* song = Player.song;
  if (!song) return;
  const Key key = static_cast<Key>(code);
  const bool shift = (modifiers & kKeyShift) != 0;
  const uint32_t next = NextRow(song);
  const uint32_t rate = quandor_get_rows_per_second(song);
  const uint32_t rows = quandor_get_rows(song);
  switch (key) {
    case Key::Backspace:
      quandor_set_boost(song, !quandor_get_boost(song));
      break;
    case Key::Return:
      if (!(modifiers & kKeyAlt)) Transport(quandor_restart, 0);
      break;
    case Key::Right:
      Transport(quandor_seek_forward, next + rate < rows ? next + rate : 0);
      break;
    case Key::Left:
      Transport(quandor_seek_back, next > rate ? next - rate : 0);
      break;
    case Key::I:
    case Key::O:
    case Key::P:
      Player.mute ^= 1u << (key == Key::I ? 0 : key == Key::O ? 1 : 2);
      quandor_set_mute(song, Player.mute);
      break;
    case Key::Space:
      quandor_select_bank(song, quandor_get_bank(song) ? 0 : 1);
      break;
    case Key::A:
    case Key::S:
    case Key::D:
    case Key::F: {
      const int source = key == Key::A || key == Key::S ? 0 : 1;
      Player.sources[source] = key == Key::A || key == Key::D ? 1 : 0;
      quandor_set_source(song, source, Player.sources[source]);
      break;
    }
    case Key::X:
    case Key::C:
    case Key::V:
      quandor_load_preset(song, key == Key::X ? 1 : key == Key::C ? 2 : 3);
      break;
    case Key::E:
    case Key::R:
      quandor_randomise_bank(song, key == Key::E ? 0 : 1);
      break;
    case Key::Q:
    case Key::W:
      quandor_clear_bank(song, key == Key::Q ? 0 : 1);
      break;
    case Key::T:
      quandor_swap_banks(song);
      break;
    default:
      if (key >= Key::Digit1 && key <= Key::Digit8) {
        quandor_step_level(song, static_cast<int>(code - static_cast<uint32_t>(Key::Digit1)),
                           shift ? -1 : 1);
      }
      break;
  }
}

// Fills *s with the song's read-outs now.
__attribute__((used)) void web_snapshot(WebSnapshot* s) {
  std::memset(s, 0, sizeof *s);
  quandor_song* song = Player.song;
  if (!song) return;
  s->nextRow = NextRow(song);
  const uint64_t clock =
      Player.clockBase + TicksRun(song) * (300000u / quandor_get_rows_per_second(song));
  s->playClock = clock > kPlayClockCeiling ? kPlayClockCeiling : static_cast<uint32_t>(clock);
  s->channels = static_cast<uint8_t>(quandor_get_channels(song));
  s->boost = static_cast<uint8_t>(quandor_get_boost(song));
  s->bank = static_cast<uint8_t>(quandor_get_bank(song));
  s->mute = static_cast<uint8_t>(quandor_get_mute(song));
  for (int c = 0; c < s->channels; ++c) {
    quandor_channel ch;
    quandor_get_channel(song, c, &ch);
    s->row[c][0] = static_cast<uint8_t>(ch.word);
    s->row[c][1] = static_cast<uint8_t>(ch.word >> 8);
    s->row[c][2] = ch.pulse_width;
    s->row[c][3] = ch.waveform;
    s->row[c][4] = ch.volume;
    s->row[c][5] = ch.cutoff;
    s->voice[c][0] = ch.voice_volume;
    s->voice[c][1] = ch.voice_pulse_width;
    s->voice[c][2] = ch.voice_cutoff;
  }
  quandor_get_levels(song, s->levels);
  quandor_get_wavetable(song, s->wavetable);
  s->scopeCount = static_cast<uint32_t>(quandor_get_scope(song, s->scope, kWebScopeFrames));
}

__attribute__((used)) size_t web_snapshot_size() {
  return sizeof(WebSnapshot);
}

}  // extern "C"
