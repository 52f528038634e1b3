// The timbre part of the player's key table, in a file of its own: it needs nothing of the
// screen, so the playback fuzzer builds it alone.
#include "player/keys.h"
#include "synth/timbre.h"

namespace quandor {

bool TimbreKey(Timbre* timbre, Key key, uint16_t modifiers) {
  switch (key) {
    case Key::Space:
      ToggleBank(timbre);
      return true;
    case Key::A:
    case Key::S:
      PickSource(timbre, 0, key == Key::A);
      return true;
    case Key::D:
    case Key::F:
      PickSource(timbre, 1, key == Key::D);
      return true;
    case Key::X:
    case Key::C:
    case Key::V:
      LoadPreset(timbre, key == Key::X ? 1 : key == Key::C ? 2 : 3);
      return true;
    case Key::E:
    case Key::R:
      RandomiseBank(timbre, key == Key::E ? 0 : 1);
      return true;
    case Key::Q:
    case Key::W:
      ClearBank(timbre, key == Key::Q ? 0 : 1);
      return true;
    case Key::T:
      SwapBanks(timbre);
      return true;
    default:
      if (key >= Key::Digit1 && key <= Key::Digit8) {
        const int index = static_cast<int>(key) - static_cast<int>(Key::Digit1);
        StepLevel(timbre, index, (modifiers & kKeyShift) ? -1 : 1);
        return true;
      }
      return false;
  }
}

}  // namespace quandor
