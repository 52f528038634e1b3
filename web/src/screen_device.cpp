// The page's side of the text screen, in place of the SDL file: there is no window, the page
// copies PixelBuffer to its canvas after each pass, and keys come from the page's own events.
#include <SDL.h>

#include "textscreen/internal.h"
#include "textscreen/textscreen.h"

namespace quandor {

bool FullScreen = false;               // the page asks the browser for full screen itself
SDL_Surface* ScreenSurface = nullptr;  // never set: nothing to present to
SDL_Event LastEvent;                   // never filled: keys reach the player through web_key

void ResetScreenDevice() {
  FullScreen = false;
}

KeyPress LastKey() {
  return KeyPress{};
}

void SetScreenMode(bool toggle) {
  if (toggle) FullScreen = !FullScreen;
}

void RefreshScreen() {
  RenderChangedCells();
}

bool PollKey() {
  return false;
}

bool WaitKey() {
  return false;
}

}  // namespace quandor
