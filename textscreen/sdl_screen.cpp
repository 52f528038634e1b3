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

// The other keys the program has codes for. Keypad keys are not among them: keypad Enter is
// not Return.
struct NamedKey {
  SDLKey sym;
  Key key;
};
constexpr NamedKey kNamedKeys[] = {
    {SDLK_BACKSPACE, Key::Backspace},
    {SDLK_TAB, Key::Tab},
    {SDLK_RETURN, Key::Return},
    {SDLK_ESCAPE, Key::Escape},
    {SDLK_UP, Key::Up},
    {SDLK_DOWN, Key::Down},
    {SDLK_RIGHT, Key::Right},
    {SDLK_LEFT, Key::Left},
    {SDLK_HOME, Key::Home},
    {SDLK_END, Key::End},
    {SDLK_PAGEUP, Key::PageUp},
    {SDLK_PAGEDOWN, Key::PageDown},
};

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

KeyPress KeyOfEvent(const SDL_Event& event) {
  KeyPress press;
  if (event.type != SDL_KEYDOWN) return press;
  const SDLKey sym = event.key.keysym.sym;
  if ((sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9) || sym == SDLK_SPACE) {
    press.key = static_cast<Key>(sym);  // SDL names these by their character too
  } else if (sym >= SDLK_F1 && sym <= SDLK_F12) {
    press.key = static_cast<Key>(static_cast<uint32_t>(Key::F1) + (sym - SDLK_F1));
  } else {
    for (const NamedKey& named : kNamedKeys) {
      if (named.sym == sym) press.key = named.key;
    }
  }
  // Either key of a pair counts; Num Lock, Caps Lock, Ctrl and Meta count for nothing.
  const SDLMod mod = event.key.keysym.mod;
  if (mod & KMOD_SHIFT) press.modifiers |= kKeyShift;
  if (mod & KMOD_ALT) press.modifiers |= kKeyAlt;
  return press;
}

KeyPress LastKey() {
  return KeyOfEvent(LastEvent);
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
