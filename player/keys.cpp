/*
 * Maps each player key press to an action. Boost and mutes flip relaxed atomics of the program's
 * engine, transport goes through the locked wrappers, view and history step change player state,
 * and all other keys go to TimbreKey.
 */
#include "player/keys.h"

#include "playback/callback.h"
#include "playback/sequencer.h"
#include "player/player.h"
#include "player/scope.h"
#include "textscreen/textscreen.h"

namespace quandor {

namespace {
// Any non-zero flag becomes 0, and 0 becomes 1.
void ToggleMute(int channel) {
  MuteFlags[channel].store(MuteFlags[channel].load(std::memory_order_relaxed) ? 0 : 1,
                           std::memory_order_relaxed);
}
}  // namespace

void HandlePlayerKey(KeyPress press) {
  switch (press.key) {
    case Key::Backspace:
      BoostMode.store(!BoostMode.load(std::memory_order_relaxed), std::memory_order_relaxed);
      break;
    case Key::Tab:
      // Either view starts empty: no stale cells under the scope, no scope pixels under cells.
      PatternView = !PatternView;
      FillRows(17, 33, 0);
      ClearScopePixels();
      break;
    case Key::Return:
      if (press.modifiers & kKeyAlt) {
        SetScreenMode(true);
      } else {
        RestartSong();
      }
      break;
    case Key::Escape:
      QuitRequested = true;
      break;
    case Key::I:
      ToggleMute(0);
      break;
    case Key::O:
      ToggleMute(1);
      break;
    case Key::P:
      ToggleMute(2);
      break;
    case Key::Up:
      // PatternStep stays within 0..255; the screen shows it plus one.
      if (PatternStep > 0) --PatternStep;
      break;
    case Key::Down:
      if (PatternStep < 255) ++PatternStep;
      break;
    case Key::Right:
      SeekForward();
      break;
    case Key::Left:
      SeekBack();
      break;
    default:
      // Unhandled keys reach the timbre without the audio lock. TimbreKey's result is ignored
      // because the caller rebuilds the wavetable after every key anyway.
      TimbreKey(&ProgramEngine()->synth.timbre, press.key, press.modifiers);
      break;
  }
}

}  // namespace quandor
