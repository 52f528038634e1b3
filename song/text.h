// Text of songs: the screen font's code page 437 as UTF-8.
#pragma once
#include <string>

namespace quandor {

// Each byte to its character in code page 437 as UTF-8; code 0 (a blank cell) is a space.
std::string Cp437ToUtf8(const std::string& bytes);

}  // namespace quandor
