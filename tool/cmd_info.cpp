// info: a song's header fields, layout, compression, size and message.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "song/song.h"
#include "synth/mixer.h"
#include "synth/tables.h"
#include "tool/lib/command.h"
#include "song/text.h"
#include "tool/lib/measure.h"
#include "tool/lib/render.h"
#include "tool/lib/song_file.h"

namespace quandor::tool {
namespace {

// Printed to stderr when no song is given; the exit statuses it names are kBadInput and kBadUsage
// in Run.
const char kUsage[] =
    "Usage: quandor-tool info [--json] [--loudness] SONG...\n"
    "Shows each song's header fields, layout, compression and ratio, channel count, rows,\n"
    "length, loop point and loop length exactly as render writes them (frames at 48000 Hz and\n"
    "mm:ss.mmm) and its message text (the screen font's code page 437 shown as UTF-8). --json\n"
    "prints one object per song (an array for several), lengths as whole frames. Exit status\n"
    "1 when a song is refused, 2 for bad usage.\n"
    "\n"
    "  --loudness   also render the song once through and measure it: integrated loudness\n"
    "               (LUFS) and loudness range (LU) after EBU R128, sample peak (dBFS), true\n"
    "               peak (dBTP) and the DC offset of each channel (% of full scale)\n";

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

// mm:ss.mmm of a number of output frames, rounded down to the millisecond.
std::string MinutesSeconds(uint64_t frames) {
  // Multiplying before dividing keeps the milliseconds; at 48000 Hz, 72000 frames give 1500 ms and
  // "00:01.500". Minutes do not wrap at 60; %02llu only pads them.
  const uint64_t ms = frames * 1000 / kRenderSampleRate;
  char buf[48];
  std::snprintf(
      buf, sizeof buf, "%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
      static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return buf;
}

// Seconds as a JSON number with every digit a double gives back.
std::string JsonSeconds(uint64_t frames) {
  char buf[48];
  // 17 significant digits are enough for any double to read back to the same value.
  std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(frames) / kRenderSampleRate);
  return buf;
}

// One song's figures, gathered in Run. The printers also read the loaded song's globals (RowCount,
// loopRow, message and others), so they must run before ReleaseSong.
struct Facts {
  std::string path;
  uint32_t fileSize;
  uint8_t flags;
  bool compressed, interleaved;
  // storedPayload counts the file's bytes after headerSize and rowData counts the loaded ones
  // after it; tail is what is left of rowData after the whole rows.
  uint32_t storedPayload, rowData, tail;
  uint64_t frames;      // what render writes by default: once through
  uint64_t loopFrame;   // where the loop row starts
  uint64_t loopFrames;  // what each further loop adds (render --loops)
  bool measured;
  Loudness loudness;
};

// A figure in dB with one decimal, or "-inf" (null in JSON) for silence.
std::string Db(double db, bool json) {
  // JSON has no infinity, so silence becomes null there; JSON gets two decimals, the text one.
  if (!std::isfinite(db)) return json ? "null" : "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, json ? "%.2f" : "%.1f", db);
  return buf;
}

void PrintLoudnessText(const Loudness& l) {
  std::printf("  loudness       %s LUFS integrated, range %s LU (once through)\n",
              Db(l.integrated, false).c_str(), Db(l.range, false).c_str());
  std::printf("  peaks          %s dBFS sample, %s dBTP true\n",
              Db(PeakDb(l.samplePeak), false).c_str(), Db(PeakDb(l.truePeak), false).c_str());
  std::printf("  dcOffset       %+.2f%% left, %+.2f%% right (of full scale)\n", 100 * l.dcOffset[0],
              100 * l.dcOffset[1]);
}

void PrintLoudnessJson(const Loudness& l) {
  std::printf(
      "\"loudness\": {\"integratedLufs\": %s, \"rangeLu\": %s, \"samplePeakDbfs\": %s, "
      "\"truePeakDbtp\": %s, \"dcOffset\": [%.6f, %.6f]}, ",
      Db(l.integrated, true).c_str(), Db(l.range, true).c_str(),
      Db(PeakDb(l.samplePeak), true).c_str(), Db(PeakDb(l.truePeak), true).c_str(), l.dcOffset[0],
      l.dcOffset[1]);
}

// Field names are padded to one width, so the values line up in a column.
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
  // unpackedSize is shown even for an uncompressed song, marked as not used, since the header
  // still stores it.
  std::printf("  unpackedSize   %u%s\n", unpackedSize, f.compressed ? "" : " (not used)");
  std::printf("  rowsPerSecond  %u hz (%u frames per tick)\n", rowsPerSecond, FramesPerTick);
  std::printf("  rows           %u of %u bytes", RowCount, RowSize);
  // The tail is named only when there is one.
  if (f.tail) std::printf(", %u bytes of tail", f.tail);
  std::printf("\n  length         %s (%llu frames at %u Hz)\n", MinutesSeconds(f.frames).c_str(),
              static_cast<unsigned long long>(f.frames), kRenderSampleRate);
  std::printf("  loopRow        %u (at %s, frame %llu)\n", loopRow,
              MinutesSeconds(f.loopFrame).c_str(), static_cast<unsigned long long>(f.loopFrame));
  std::printf("  loop length    %s (%llu frames)\n", MinutesSeconds(f.loopFrames).c_str(),
              static_cast<unsigned long long>(f.loopFrames));
  std::printf("  messageLength  %u\n", messageLength);
  std::printf("  message        %s\n", Cp437ToUtf8(message).c_str());
  if (f.measured) PrintLoudnessText(f.loudness);
}

// One object with no newline after it; Run writes the commas, brackets and final newline.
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
  std::printf("\"sampleRate\": %u, \"frames\": %llu, \"length\": %s, \"seconds\": %s, ",
              kRenderSampleRate, static_cast<unsigned long long>(f.frames),
              JsonString(MinutesSeconds(f.frames)).c_str(), JsonSeconds(f.frames).c_str());
  std::printf("\"loopRow\": %u, \"loopFrame\": %llu, \"loopTime\": %s, \"loopSeconds\": %s, ",
              loopRow, static_cast<unsigned long long>(f.loopFrame),
              JsonString(MinutesSeconds(f.loopFrame)).c_str(), JsonSeconds(f.loopFrame).c_str());
  std::printf("\"loopFrames\": %llu, \"loopLengthSeconds\": %s, ",
              static_cast<unsigned long long>(f.loopFrames), JsonSeconds(f.loopFrames).c_str());
  if (f.measured) PrintLoudnessJson(f.loudness);
  std::printf("\"messageLength\": %u, \"message\": %s}", messageLength,
              JsonString(Cp437ToUtf8(message)).c_str());
}

// "--" ends the options, so later arguments are songs even if they start with '-'. A lone "-" is a
// song path, since only longer dash words count as options.
int Run(const std::vector<std::string>& args) {
  bool json = false;
  bool loudness = false;
  std::vector<std::string> songs;
  bool optionsEnded = false;
  for (const std::string& a : args) {
    if (optionsEnded) {
      songs.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--loudness") {
      loudness = true;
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
  // Set before the first load so that FramesPerTick and every frame count are at 48000 Hz.
  sampleRate = 48000;  // the player's output rate, from which FramesPerTick follows
  int status = kOk;
  int printed = 0;
  // Several songs make a JSON array; a single song prints a bare object.
  if (json && songs.size() > 1) std::printf("[");
  for (const std::string& path : songs) {
    std::string error;
    Facts f{};
    f.path = path;
    // The song is read and rendered once on its own before it is loaded for the header figures. A
    // failure skips this song with kBadInput, and the rest are still shown.
    if (loudness) {
      std::vector<uint8_t> bytes;
      MeasureRequest m;
      m.song = &bytes;
      if (!ReadFileBytes(path, bytes, error) || !MeasureRender(m, f.loudness, error)) {
        ReportError(path, error);
        status = kBadInput;
        continue;
      }
      f.measured = true;
      // Set again after the render, so the frame figures below are at 48000 Hz whatever
      // MeasureRender left in it.
      sampleRate = 48000;
    }
    // Loads the song into the player's globals and gives the file's size for the payload figure.
    if (!LoadSongFile(path, error, &f.fileSize)) {
      ReportError(path, error);
      status = kBadInput;
      continue;
    }
    f.flags = songFlags;
    // Flag 0x40 marks a packed payload and 0x10 an interleaved layout.
    f.compressed = (songFlags & 0x40) != 0;
    f.interleaved = (songFlags & 0x10) != 0;
    f.storedPayload = f.fileSize - headerSize;
    f.rowData = SongSize - headerSize;
    // For example, 3 rows of 12 bytes with rowData 39 leave a tail of 3 bytes.
    f.tail = f.rowData - RowCount * RowSize;
    f.frames = SongFrames(0);
    // One row per tick, so loop row 4 starts four ticks' worth of frames in.
    f.loopFrame = static_cast<uint64_t>(loopRow) * TickFrames();
    // SongFrames(1) is longer than SongFrames(0) by one more pass from the loop row, which is what
    // each further loop adds.
    f.loopFrames = SongFrames(1) - SongFrames(0);
    if (json) {
      // A comma and newline go before every object in the array except the first.
      if (printed && songs.size() > 1) std::printf(",\n ");
      PrintJson(f);
    } else {
      if (printed) std::printf("\n");
      PrintText(f);
    }
    ++printed;
    // Released only after printing, since the printers read the loaded song's globals.
    ReleaseSong();
  }
  if (json && songs.size() > 1) std::printf("]");
  // A final newline after any JSON, including an array left empty because every song was refused.
  if (json && (printed || songs.size() > 1)) std::printf("\n");
  return status;
}

// Makes "info" known with its one-line summary, usage text and Run.
const Registration registration({"info", "show a song's header, size, length and message", kUsage,
                                 Run});

}  // namespace
}  // namespace quandor::tool
