// The program's own key codes: what the player and the selector act on. The SDL side of the
// text screen translates its key events into them; nothing above the text screen sees SDL's
// numbers. No SDL here, so the engine's users and the web page can include it.
#pragma once
#include <cstdint>

namespace quandor {

// A letter, a digit or the space bar is its character (lower case for letters); the other keys
// the program uses have codes of their own. Any other key is Key::None. The web page sends
// these same numbers, so it needs no table of its own.
enum class Key : uint32_t {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = ' ',
  Digit0 = '0',
  Digit1 = '1',
  Digit2 = '2',
  Digit3 = '3',
  Digit4 = '4',
  Digit5 = '5',
  Digit6 = '6',
  Digit7 = '7',
  Digit8 = '8',
  Digit9 = '9',
  A = 'a',
  B = 'b',
  C = 'c',
  D = 'd',
  E = 'e',
  F = 'f',
  G = 'g',
  H = 'h',
  I = 'i',
  J = 'j',
  K = 'k',
  L = 'l',
  M = 'm',
  N = 'n',
  O = 'o',
  P = 'p',
  Q = 'q',
  R = 'r',
  S = 's',
  T = 't',
  U = 'u',
  V = 'v',
  W = 'w',
  X = 'x',
  Y = 'y',
  Z = 'z',
  Up = 273,
  Down = 274,
  Right = 275,
  Left = 276,
  Home = 278,
  End = 279,
  PageUp = 280,
  PageDown = 281,
  F1 = 282,  // F1 to F12 in order
  F12 = 293,
};

// Modifier flags of a key press: either Shift key, either Alt key (the values the page sends).
constexpr uint16_t kKeyShift = 0x0001;
constexpr uint16_t kKeyAlt = 0x0100;

struct KeyPress {
  Key key = Key::None;
  uint16_t modifiers = 0;  // kKeyShift | kKeyAlt
};

}  // namespace quandor
