// The only file of the text screen that calls SDL: video mode, presenting PixelBuffer and the
// event poll. Main thread only.
#include <SDL.h>

#include "textscreen/internal.h"
#include "textscreen/textscreen.h"

namespace quandor {

static_assert(sizeof(PaletteColor) == sizeof(SDL_Color), "Palette16 is handed to SDL as is");

bool FullScreen = false;               // owned here: changed only by SetScreenMode(true)
SDL_Surface* ScreenSurface = nullptr;  // owned here: the surface of the last mode set
SDL_Event LastEvent;                   // owned here: the event taken by the last poll

namespace {

// The window's title, kept so that every mode set shows it. Owned here.
std::string WindowTitle = "Quandor";
// The icon name a desktop shows for the window: the program's desktop entry's.
constexpr char kIconName[] = "quandor";

SDL_Surface* OpenVideoMode() {
  SDL_Surface* surface = SDL_SetVideoMode(640, 400, 8, FullScreen ? SDL_FULLSCREEN : 0);
  if (surface != nullptr) SDL_WM_SetCaption(WindowTitle.c_str(), kIconName);
  return surface;
}

// The window manager's close request (SDL_QUIT) is taken as Escape, which leaves the player
// and the selector alike; without it the close button of the window would do nothing.
bool TakeKeyDown() {
  if (LastEvent.type == SDL_QUIT) {
    LastEvent = SDL_Event{};
    LastEvent.type = SDL_KEYDOWN;
    LastEvent.key.type = SDL_KEYDOWN;
    LastEvent.key.state = SDL_PRESSED;
    LastEvent.key.keysym.sym = SDLK_ESCAPE;
    return true;
  }
  return LastEvent.type == SDL_KEYDOWN;
}

}  // namespace

void ResetScreenDevice() {
  FullScreen = false;
  ScreenSurface = nullptr;
  LastEvent = SDL_Event{};
  WindowTitle = "Quandor";
}

void SetWindowTitle(const std::string& title) {
  if (title == WindowTitle) return;
  WindowTitle = title;
  if (ScreenSurface != nullptr) SDL_WM_SetCaption(WindowTitle.c_str(), kIconName);
}

uint32_t LastKeySymbol() {
  return static_cast<uint32_t>(LastEvent.key.keysym.sym);
}

uint32_t LastKeyModifiers() {
  return static_cast<uint32_t>(LastEvent.key.keysym.mod);
}

void SetScreenMode(bool toggle) {
  if (toggle) FullScreen = !FullScreen;
  SDL_Surface* surface = OpenVideoMode();
  if (surface == nullptr && toggle) {
    // The switch failed: a key press must not cost the user the screen, so go back to the
    // mode that worked. The old surface may already be gone, hence the second request.
    FullScreen = !FullScreen;
    surface = OpenVideoMode();
  }
  ScreenSurface = surface;
  if (ScreenSurface != nullptr) {
    SDL_SetColors(ScreenSurface, reinterpret_cast<SDL_Color*>(Palette16), 0, 16);
  }
}

void RefreshScreen() {
  RenderChangedCells();
  // No surface only before the first mode set or after a failed one; there is nothing to show.
  if (ScreenSurface == nullptr) return;
  if (SDL_LockSurface(ScreenSurface) == 0) {
    CopyPixelBuffer(static_cast<uint8_t*>(ScreenSurface->pixels), ScreenSurface->pitch);
    SDL_UnlockSurface(ScreenSurface);
  }
  SDL_UpdateRect(ScreenSurface, 0, 0, 0, 0);
}

bool PollKey() {
  return SDL_PollEvent(&LastEvent) == 1 && TakeKeyDown();
}

bool WaitKey() {
  return SDL_WaitEvent(&LastEvent) == 1 && TakeKeyDown();
}

}  // namespace quandor
