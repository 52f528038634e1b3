// The public C API driven by arbitrary bytes: a song opened from them, then commands that
// render, seek, mute, boost, load presets, change the timbre, move the transport, set the
// output stage (gain, DC block, and a stage of its own on rendered floats) and read the
// visualiser values, with in-range and out-of-range arguments alike. Input: one byte giving
// the length of the command script, the script, then the song. Nothing may crash, leak or
// read out of bounds, and the API's own promises must hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quandor/quandor.h"

namespace {
// Frames rendered or skipped per input at most: several rows of an ordinary song.
constexpr uint64_t kFrameBudget = 60000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t scriptLength = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* script = data + 1;
  const uint8_t* songBytes = script + scriptLength;
  const size_t songSize = size - 1 - scriptLength;

  int error = -1;
  quandor_song* song = quandor_open_memory(songBytes, songSize, &error);
  char detail[96];
  if (quandor_check_memory(songBytes, songSize, detail, sizeof detail) != error) std::abort();
  if (!song) {
    if (error == QUANDOR_OK || quandor_error_text(error) == nullptr) std::abort();
    return 0;
  }
  const int channels = quandor_get_channels(song);
  if (channels < 1 || channels > 8 || quandor_get_rows(song) == 0 ||
      quandor_get_loop_row(song) >= quandor_get_rows(song) || !quandor_get_message_utf8(song))
    std::abort();

  static int16_t frames[2 * 4096];
  static float floats[2 * 512];
  uint64_t budget = kFrameBudget;
  for (size_t i = 0; i + 1 < scriptLength; i += 2) {
    const uint8_t op = script[i];
    const uint8_t arg = script[i + 1];
    switch (op % 23) {
      case 0: {
        const size_t want = static_cast<size_t>(arg) * 16 + 1;
        const size_t n = want < budget ? want : static_cast<size_t>(budget);
        const uint64_t before = quandor_get_frame(song);
        const size_t got = quandor_render(song, frames, n);
        if (got > n || quandor_get_frame(song) != before + got) std::abort();
        budget -= got;
        break;
      }
      case 1: {
        const size_t n = arg * 2u < budget ? arg * 2u : static_cast<size_t>(budget);
        budget -= quandor_render_float(song, floats, n);
        break;
      }
      case 2: {
        const uint64_t target = static_cast<uint64_t>(arg) * 197;
        if (target <= budget) {
          budget -= target;
          quandor_seek(song, target);
          if (quandor_get_frame(song) > target) std::abort();
        }
        break;
      }
      case 3:
        quandor_set_mute(song, arg % 3 == 0 ? 0x100u + arg : arg);
        break;
      case 4:
        quandor_set_boost(song, arg & 1);
        break;
      case 5:
        quandor_load_preset(song, arg % 5);
        break;
      case 6:
        quandor_select_bank(song, arg % 4 - 1);
        break;
      case 7:
        quandor_step_level(song, arg % 10 - 1, (arg & 16) ? -1 : (arg & 32) ? 0 : 1);
        break;
      case 8:
        quandor_set_source(song, arg % 3, arg & 4);
        break;
      case 9:
        quandor_randomise_bank(song, arg % 3);
        break;
      case 10:
        quandor_clear_bank(song, arg % 3);
        break;
      case 11:
        quandor_swap_banks(song);
        break;
      case 12:
        quandor_restart(song);
        break;
      case 13:
        quandor_seek_forward(song);
        break;
      case 14:
        quandor_seek_back(song);
        break;
      case 15: {
        quandor_channel ch;
        const int c = arg % 10 - 1;
        const int rc = quandor_get_channel(song, c, &ch);
        if ((rc == QUANDOR_OK) != (c >= 0 && c < channels)) std::abort();
        if (rc == QUANDOR_OK && ch.note[3] != '\0') std::abort();
        break;
      }
      case 16: {
        static int16_t scope[QUANDOR_SCOPE_FRAMES + 8];
        if (quandor_get_scope(song, scope, arg * 20u) > QUANDOR_SCOPE_FRAMES) std::abort();
        break;
      }
      case 17:
        quandor_set_repeat(song, arg % 6 - 2);
        break;
      case 18: {
        uint8_t table[512], levels[16];
        quandor_get_wavetable(song, table);
        quandor_get_levels(song, levels);
        for (uint8_t level : levels)
          if (level > 63) std::abort();
        break;
      }
      case 19: {
        // -130 to 125 dB: the ends are refused and must leave the gain as it was.
        const double db = arg - 130.0;
        const double was = quandor_get_gain(song);
        const int rc = quandor_set_gain(song, db);
        if ((rc == QUANDOR_OK) != (db >= -120 && db <= 60)) std::abort();
        if (quandor_get_gain(song) != (rc == QUANDOR_OK ? db : was)) std::abort();
        break;
      }
      case 20: {
        const uint64_t clipped = quandor_get_clipped(song);
        quandor_set_dc_block(song, arg & 1);
        if (quandor_get_dc_block(song) != (arg & 1) || quandor_get_clipped(song) != clipped)
          std::abort();
        break;
      }
      case 21: {
        const uint32_t rate = arg * 1000u;
        quandor_stage* stage = quandor_stage_open(rate);
        if ((stage != nullptr) != (rate >= 8000 && rate <= 192000)) std::abort();
        if (!stage) break;
        quandor_stage_set_dc_block(stage, arg & 1);
        quandor_stage_set_gain(stage, static_cast<double>(arg % 64) - 32);
        const size_t n = arg * 2u < budget ? arg * 2u : static_cast<size_t>(budget);
        budget -= quandor_render_float(song, floats, n);
        if (quandor_stage_process(stage, floats, n) != QUANDOR_OK) std::abort();
        quandor_stage_close(stage);
        break;
      }
      default:
        if (quandor_get_row(song) >= static_cast<int64_t>(quandor_get_rows(song))) std::abort();
        break;
    }
  }
  quandor_close(song);
  return 0;
}
