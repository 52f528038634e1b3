// The screen font's code page 437, shown as UTF-8 (info, tags).
#pragma once
#include <string>

namespace quandor::tool {

// Each byte as its code page 437 character; code 0 is a blank.
std::string Cp437ToUtf8(const std::string& bytes);

}  // namespace quandor::tool
