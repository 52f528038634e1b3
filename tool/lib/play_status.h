// The status display of `quandor-tool play`: plain lines of text for a terminal of a given
// width, made from a snapshot of the player's state. No line is wider than the terminal, so
// nothing wraps and the display redraws in place.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tool {

struct StatusChannel {
  uint8_t volume = 0;  // the voice's volume, as the player's meters show it
  std::string note;    // "C#4", "===" for a silent row
  bool muted = false;
};

struct StatusView {
  size_t position = 0;  // 1-based place in the playlist
  size_t count = 0;
  std::string file;     // any bytes: shown safely
  std::string message;  // UTF-8
  uint64_t frame = 0;
  uint64_t length = 0;  // UINT64_MAX when the song plays forever
  uint32_t loopsDone = 0;
  int loops = 1;  // -1 forever
  bool paused = false;
  bool boost = false;
  int preset = 1;
  int volumeDb = 0;
  uint64_t scroll = 0;  // steps the message has scrolled so far
  std::vector<StatusChannel> channels;
};

// Lines of the display for a terminal of columns columns (at least 20 is assumed).
std::vector<std::string> StatusLines(const StatusView& view, int columns);

// Frames as m:ss.t (tenths), "forever" for UINT64_MAX.
std::string FormatPosition(uint64_t frames);

// Bytes made safe to print: valid UTF-8 kept, control characters and broken sequences as '?'.
std::string Printable(const std::string& bytes);

// The first columns characters (code points) of UTF-8 text.
std::string CutColumns(const std::string& text, size_t columns);
size_t CountColumns(const std::string& text);

}  // namespace quandor::tool
