/*
 * Builds the text lines of the player's status display. Arbitrary bytes are turned into printable
 * UTF-8, and each code point is counted as one column. The lines are a header with the file name,
 * a message that scrolls when too long, the position line, one meter per channel, and the key help
 * wrapped into lines. Every line is fitted to the terminal width less one column.
 */
#include "tool/lib/play_status.h"

#include <cstdio>

namespace quandor::tool {

namespace {

// Length of the UTF-8 sequence starting at p (within n bytes), 0 when it is not valid.
size_t SequenceLength(const unsigned char* p, size_t n) {
  if (p[0] < 0x80) return 1;
  // Lead bytes C2 to DF start two-byte sequences, E0 upward three, and F0 to F4 four. Continuation
  // bytes and the overlong leads C0 and C1 give 0.
  size_t len = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 0;
  // Bytes F5 and above would otherwise fall into the three-byte branch.
  if (p[0] >= 0xF5) len = 0;
  // A sequence cut off by the end of the string counts as invalid.
  if (len == 0 || len > n) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  // Overlong three- and four-byte forms, surrogates and values past U+10FFFF.
  if (len == 3 && ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0))) return 0;
  if (len == 4 && ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90))) return 0;
  return len;
}

std::string Pad(const std::string& text, size_t columns) {
  std::string out = CutColumns(text, columns);
  return out;
}

// Key help in items, joined into as few lines as the width allows.
const char* const kHelp[] = {"space pause",        "n/p next/previous", "\u2190/\u2192 5 s",
                             "\u2191/\u2193 60 s", "1-8 mute",          "b boost",
                             "x c v preset",       "+/- volume",        "q quit"};

}  // namespace

// Each invalid byte, and each C0, DEL or C1 control, becomes one '?'. Valid sequences are copied
// whole.
std::string Printable(const std::string& bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t len = SequenceLength(p + i, bytes.size() - i);
    if (len == 0 || (len == 1 && (p[i] < 0x20 || p[i] == 0x7F)) ||
        (len == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0)) {  // C1 controls
      out += '?';
      // An invalid byte advances by one, so decoding restarts at the next byte.
      i += len == 0 ? 1 : len;
      continue;
    }
    out.append(bytes, i, len);
    i += len;
  }
  return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx). For example, "é" is two bytes but
// one column.
size_t CountColumns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Stops at the start byte of the code point after the first columns ones, so no sequence is split.
// For example, "aéb" cut to 2 gives "aé".
std::string CutColumns(const std::string& text, size_t columns) {
  size_t n = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (n == columns) break;
      ++n;
    }
  }
  return text.substr(0, i);
}

// 4800 frames is a tenth of a second at 48000 Hz. For example, 1000000 frames gives 208 tenths,
// shown as "0:20.8".
std::string FormatPosition(uint64_t frames) {
  if (frames == UINT64_MAX) return "forever";
  const uint64_t tenths = frames / 4800;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return buf;
}

std::vector<std::string> StatusLines(const StatusView& v, int columnsIn) {
  // Widths under 20 are raised to 20, so the subtractions below stay positive.
  const size_t columns = static_cast<size_t>(columnsIn < 20 ? 20 : columnsIn);
  // The last column stays empty: some terminals wrap when it is written.
  const size_t width = columns - 1;
  std::vector<std::string> lines;

  std::string head = std::to_string(v.position) + "/" + std::to_string(v.count) + "  ";
  const std::string mark = v.paused ? "  [paused]" : "";
  const size_t room =
      width > CountColumns(head) + mark.size() ? width - CountColumns(head) - mark.size() : 0;
  std::string name = Printable(v.file);
  if (CountColumns(name) > room) {
    // The end of a long path says more than its start.
    const size_t drop = CountColumns(name) - room + (room > 3 ? 3 : 0);
    size_t i = 0, n = 0;
    while (i < name.size() && n < drop)
      if ((static_cast<unsigned char>(name[++i]) & 0xC0) != 0x80) ++n;
    name = (room > 3 ? "..." : "") + name.substr(i);
  }
  lines.push_back(Pad(head + name + mark, width));

  // The message: whole when it fits, else a window that scrolls through it.
  const std::string message = Printable(v.message);
  const size_t messageColumns = CountColumns(message);
  if (messageColumns <= width) {
    lines.push_back(message);
  } else {
    const std::string loop = message + "   ";
    const size_t loopColumns = messageColumns + 3;
    // The scroll counter, taken modulo the loop length, picks the first code point shown. For
    // example, 100 columns give a loop of 103, and scroll 105 starts at 2.
    const size_t start = static_cast<size_t>(v.scroll % loopColumns);
    size_t i = 0, n = 0;
    while (n < start)
      if ((static_cast<unsigned char>(loop[++i]) & 0xC0) != 0x80) ++n;
    // The loop is appended after its own tail, so the window wraps around without a gap.
    lines.push_back(CutColumns(loop.substr(i) + loop, width));
  }

  std::string where = FormatPosition(v.frame) + " / " + FormatPosition(v.length);
  where += v.loops < 0 ? "  loop " + std::to_string(v.loopsDone)
                       : "  loop " + std::to_string(v.loopsDone) + "/" + std::to_string(v.loops);
  char vol[32];
  std::snprintf(vol, sizeof vol, "  volume %+d dB", v.volumeDb);
  where += vol;
  where += "  preset " + std::to_string(v.preset);
  if (v.boost) where += "  boost";
  lines.push_back(Pad(where, width));

  // One meter per channel: "3 C#4 ████····" or "3 muted".
  const size_t bar = width > 10 ? width - 10 : 0;
  for (size_t c = 0; c < v.channels.size(); ++c) {
    const StatusChannel& ch = v.channels[c];
    std::string line = std::to_string(c + 1) + " ";
    if (ch.muted) {
      line += "--- muted";
    } else {
      std::string note = Printable(ch.note);
      while (CountColumns(note) < 3) note += ' ';
      line += CutColumns(note, 3) + " ";
      // A volume of 255 fills the bar. For example, with a bar of 50, volume 128 fills 25 cells.
      const size_t filled = bar * ch.volume / 255;
      for (size_t i = 0; i < bar; ++i) line += i < filled ? "\u2588" : "\u00b7";
    }
    lines.push_back(Pad(line, width));
  }

  std::string help;
  for (const char* item : kHelp) {
    const std::string piece = help.empty() ? item : std::string("  ") + item;
    // An item moves to a new line when it would pass the width. Items are never split, and the
    // first item is always placed.
    if (!help.empty() && CountColumns(help) + CountColumns(piece) > width) {
      lines.push_back(help);
      help = item;
    } else {
      help += piece;
    }
  }
  // The last help line, which may be partly filled.
  lines.push_back(Pad(help, width));
  return lines;
}

}  // namespace quandor::tool
