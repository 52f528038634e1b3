// info: a song's header fields, layout, compression, size and message.
#include <cstdio>
#include <string>
#include <vector>

#include "song/song.h"
#include "synth/mixer.h"
#include "synth/tables.h"
#include "tool/lib/command.h"
#include "tool/lib/cp437.h"
#include "tool/lib/song_file.h"

namespace quandor::tool {
namespace {

const char kUsage[] =
    "Usage: quandor-tool info [--json] SONG...\n"
    "Shows each song's header fields, layout, compression and ratio, channel count, rows,\n"
    "length and loop point (mm:ss at the song's row rate) and its message text (the screen\n"
    "font's code page 437 shown as UTF-8). --json prints one object per song (an array for\n"
    "several). Exit status 1 when a song is refused, 2 for bad usage.\n";

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string MinutesSeconds(uint64_t rows, uint32_t perSecond) {
  const uint64_t seconds = rows / perSecond;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return buf;
}

struct Facts {
  std::string path;
  uint32_t fileSize;
  uint8_t flags;
  bool compressed, interleaved;
  uint32_t storedPayload, rowData, tail;
};

void PrintText(const Facts& f) {
  std::printf("%s\n", f.path.c_str());
  std::printf("  magic          QTN\n");
  std::printf("  flags          0x%02X\n", f.flags);
  std::printf("  channels       %d\n", lastVoice + 1);
  std::printf("  layout         %s\n", f.interleaved ? "interleaved" : "planar");
  if (f.compressed)
    std::printf("  compression    aPLib: %u bytes stored for %u (%.1f%%)\n", f.storedPayload,
                f.rowData, 100.0 * f.storedPayload / f.rowData);
  else
    std::printf("  compression    none: %u bytes of row data\n", f.rowData);
  std::printf("  unpackedSize   %u%s\n", unpackedSize, f.compressed ? "" : " (not used)");
  std::printf("  rowsPerSecond  %u hz (%u frames per tick)\n", rowsPerSecond, FramesPerTick);
  std::printf("  rows           %u of %u bytes", RowCount, RowSize);
  if (f.tail) std::printf(", %u bytes of tail", f.tail);
  std::printf("\n  length         %s\n", MinutesSeconds(RowCount, rowsPerSecond).c_str());
  std::printf("  loopRow        %u (%s)\n", loopRow,
              MinutesSeconds(loopRow, rowsPerSecond).c_str());
  std::printf("  messageLength  %u\n", messageLength);
  std::printf("  message        %s\n", Cp437ToUtf8(message).c_str());
}

void PrintJson(const Facts& f) {
  std::printf("{\"file\": %s, \"fileSize\": %u, \"magic\": \"QTN\", \"flags\": %u, ",
              JsonString(f.path).c_str(), f.fileSize, f.flags);
  std::printf("\"channels\": %d, \"layout\": \"%s\", \"compressed\": %s, ", lastVoice + 1,
              f.interleaved ? "interleaved" : "planar", f.compressed ? "true" : "false");
  std::printf("\"storedPayload\": %u, \"rowDataSize\": %u, \"ratio\": %.4f, ", f.storedPayload,
              f.rowData, static_cast<double>(f.storedPayload) / f.rowData);
  std::printf("\"unpackedSize\": %u, \"rowsPerSecond\": %u, \"framesPerTick\": %u, ", unpackedSize,
              rowsPerSecond, FramesPerTick);
  std::printf("\"rowSize\": %u, \"rows\": %u, \"tail\": %u, ", RowSize, RowCount, f.tail);
  std::printf("\"length\": %s, \"seconds\": %.3f, ",
              JsonString(MinutesSeconds(RowCount, rowsPerSecond)).c_str(),
              static_cast<double>(RowCount) / rowsPerSecond);
  std::printf("\"loopRow\": %u, \"loopTime\": %s, \"loopSeconds\": %.3f, ", loopRow,
              JsonString(MinutesSeconds(loopRow, rowsPerSecond)).c_str(),
              static_cast<double>(loopRow) / rowsPerSecond);
  std::printf("\"messageLength\": %u, \"message\": %s}", messageLength,
              JsonString(Cp437ToUtf8(message)).c_str());
}

int Run(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> songs;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "quandor-tool info: unknown option %s\n", a.c_str());
      return kBadUsage;
    } else {
      songs.push_back(a);
    }
  }
  if (songs.empty()) {
    std::fputs(kUsage, stderr);
    return kBadUsage;
  }
  sampleRate = 48000;  // the player's output rate, from which FramesPerTick follows
  int status = kOk;
  int printed = 0;
  if (json && songs.size() > 1) std::printf("[");
  for (const std::string& path : songs) {
    std::string error;
    Facts f{};
    f.path = path;
    if (!LoadSongFile(path, error, &f.fileSize)) {
      ReportError(path, error);
      status = kBadInput;
      continue;
    }
    f.flags = songFlags;
    f.compressed = (songFlags & 0x40) != 0;
    f.interleaved = (songFlags & 0x10) != 0;
    f.storedPayload = f.fileSize - headerSize;
    f.rowData = SongSize - headerSize;
    f.tail = f.rowData - RowCount * RowSize;
    if (json) {
      if (printed && songs.size() > 1) std::printf(",\n ");
      PrintJson(f);
    } else {
      if (printed) std::printf("\n");
      PrintText(f);
    }
    ++printed;
    ReleaseSong();
  }
  if (json && songs.size() > 1) std::printf("]");
  if (json && (printed || songs.size() > 1)) std::printf("\n");
  return status;
}

const Registration registration({"info", "show a song's header, size, length and message", kUsage,
                                 Run});

}  // namespace
}  // namespace quandor::tool
