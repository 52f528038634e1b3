// pack, unpack, relayout: convert a song file's payload between stored forms. Every output is
// checked by loading it again before it is written.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "song/depack.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "tool/lib/aplib_pack.h"
#include "tool/lib/command.h"
#include "tool/lib/output_file.h"
#include "tool/lib/song_file.h"

namespace quandor::tool {
namespace {

// Help text for pack, handed with RunPack to the Registration at the end of the file.
const char kPackUsage[] =
    "Usage: quandor-tool pack [--best] SONG OUT\n"
    "Compresses the song's row data (everything after the header and message) into one aPLib\n"
    "stream: sets flags bit 6 and unpackedSize. A compressed song is unpacked and packed again.\n"
    "OUT '-' writes to standard output.\n"
    "  --best  a slower, more thorough search for a smaller stream\n";

const char kUnpackUsage[] =
    "Usage: quandor-tool unpack SONG OUT\n"
    "Writes the song with its row data stored plainly: clears flags bit 6. The unpackedSize\n"
    "field keeps the value it had (an uncompressed song never reads it). OUT '-' writes to\n"
    "standard output.\n";

const char kRelayoutUsage[] =
    "Usage: quandor-tool relayout --interleaved|--planar SONG OUT\n"
    "Converts the row data to the other layout (flags bit 4). Bytes after the last whole row\n"
    "stay after the row data. A compressed song stays compressed. OUT '-' writes to standard\n"
    "output.\n";

// The loaded song's header + message, with the flags and unpackedSize given.
std::vector<uint8_t> Header(uint8_t flags, uint32_t unpacked) {
  // Copies the first headerSize bytes of the loaded song, so a song must still be loaded: every
  // caller builds its header before ReleaseSong.
  std::vector<uint8_t> h(SongBuffer, SongBuffer + headerSize);
  // Byte 3 holds the flags and bytes 12 to 15 the unpackedSize; these are exactly the bytes Verify
  // leaves out of its comparison.
  h[3] = flags;
  Put32(h.data() + 12, unpacked);
  return h;
}

// Header followed by the packed row data.
std::vector<uint8_t> Packed(uint8_t flags, const std::vector<uint8_t>& rows,
                            PackLevel level = PackLevel::kDefault) {
  // Bit 6 marks the row data as compressed, and unpackedSize records the plain length, e.g. 1536
  // bytes of rows give unpackedSize 1536 whatever the stream's length.
  std::vector<uint8_t> out =
      Header(static_cast<uint8_t>(flags | 0x40), static_cast<uint32_t>(rows.size()));
  // The stream follows the header directly; the level only changes how hard PackAplib searches,
  // not what the stream unpacks to.
  std::vector<uint8_t> stream = PackAplib(rows.data(), rows.size(), level);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// Loads bytes as a song and compares its header and row data with the expected image, so a
// fault in a converter never reaches a file.
bool Verify(const std::vector<uint8_t>& file, const std::vector<uint8_t>& image,
            std::string& error) {
  // The loader is given its own heap copy, so file itself stays untouched for the write that
  // follows.
  uint8_t* copy = new uint8_t[file.size()];
  std::memcpy(copy, file.data(), file.size());
  // LoadError holds the loader's reason when the bytes are refused.
  if (!LoadSongBuffer(copy, static_cast<uint32_t>(file.size()))) {
    error = "internal error: the result does not load: " + LoadError;
    return false;
  }
  // Flags and unpackedSize may differ between the forms; the rest must not.
  bool same = SongSize == image.size() && std::memcmp(SongBuffer, image.data(), 3) == 0 &&
              std::memcmp(SongBuffer + 4, image.data() + 4, 8) == 0 &&
              std::memcmp(SongBuffer + 16, image.data() + 16, image.size() - 16) == 0;
  // SongBuffer and SongSize are read for the comparison first; the song is then released on both
  // outcomes. image is always the uncompressed form, so a packed file passes only if it loads back
  // to exactly these bytes.
  ReleaseSong();
  if (!same) error = "internal error: the result does not give back the row data";
  return same;
}

// Each command here takes exactly two operands, SONG and OUT; any other count prints a hint naming
// the command and fails.
bool TwoPaths(const char* name, const std::vector<std::string>& args) {
  if (args.size() == 2) return true;
  std::fprintf(stderr, "quandor-tool %s: needs SONG and OUT (see quandor-tool %s --help)\n", name,
               name);
  return false;
}

// The order matters: the same-file check comes before anything is written, and nothing reaches OUT
// unless Verify has loaded the result back. A same-file refusal is bad usage; a failed check or
// write is bad input.
int Finish(const std::string& song, const std::string& out, const std::vector<uint8_t>& file,
           const std::vector<uint8_t>& image) {
  std::string error;
  // Non-empty when OUT names the input song, whose contents writing OUT would destroy.
  const std::string same = SameFileAsInput(out, {song});
  if (!same.empty()) {
    ReportError(out, same);
    return kBadUsage;
  }
  if (!Verify(file, image, error)) {
    ReportError(song, error);
    return kBadInput;
  }
  if (!WriteFileBytes(out, file.data(), file.size(), error)) {
    ReportError(out, error);
    return kBadInput;
  }
  return kOk;
}

// --best may appear anywhere; every other argument, a dashed one included, is kept as a path in
// order, e.g. "a.sng --best b.sng" gives level kBest and paths a.sng and b.sng.
int RunPack(const std::vector<std::string>& allArgs) {
  std::vector<std::string> args;
  PackLevel level = PackLevel::kDefault;
  for (const std::string& a : allArgs) {
    if (a == "--best")
      level = PackLevel::kBest;
    else
      args.push_back(a);
  }
  if (!TwoPaths("pack", args)) return kBadUsage;
  std::string error;
  if (!LoadSongFile(args[0], error)) {
    ReportError(args[0], error);
    return kBadInput;
  }
  // The loaded image holds the row data uncompressed even when the file was compressed, which is
  // how a compressed song gets unpacked and packed again.
  const std::vector<uint8_t> image = LoadedSongImage();
  const std::vector<uint8_t> rows(image.begin() + headerSize, image.end());
  // Packed reads the header from SongBuffer and the flags from songFlags, so it runs before
  // ReleaseSong.
  const std::vector<uint8_t> file = Packed(songFlags, rows, level);
  ReleaseSong();
  return Finish(args[0], args[1], file, image);
}

int RunUnpack(const std::vector<std::string>& args) {
  if (!TwoPaths("unpack", args)) return kBadUsage;
  std::string error;
  if (!LoadSongFile(args[0], error)) {
    ReportError(args[0], error);
    return kBadInput;
  }
  std::vector<uint8_t> file = LoadedSongImage();
  // Only bit 6 is cleared, e.g. flags 0x50 become 0x10; the plain image is both the output and
  // what Verify expects.
  file[3] = static_cast<uint8_t>(songFlags & ~0x40);
  const std::vector<uint8_t> image = file;
  ReleaseSong();
  return Finish(args[0], args[1], file, image);
}

// Row data of the loaded song in the other layout; the tail after the last row is kept.
std::vector<uint8_t> ConvertRows(bool toInterleaved) {
  // The row data starts right after the header and message.
  const uint8_t* rd = SongBuffer + headerSize;
  // total covers the whole rows plus any tail bytes after the last whole row.
  const size_t total = SongSize - headerSize;
  // Each channel's cell in a row is 6 bytes, and a plane holds one byte of every cell. Example: 4
  // channels and 64 rows give RowSize 24, plane 256 and 1536 bytes of rows in six planes.
  const size_t channels = RowSize / 6u, n = RowCount, plane = channels * n;
  // Bit 4 set means the row data is stored interleaved now.
  const bool fromInterleaved = (songFlags & 0x10) != 0;
  std::vector<uint8_t> out(total);
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < channels; ++c) {
      uint8_t cell[6];
      // Both sides go through one 6-byte cell, so when the source and target layouts match each
      // cell is read and written in the same place and the rows come back unchanged.
      if (fromInterleaved) {
        // Interleaved: row r starts at r * RowSize, and channel c's cell is 6 * c bytes into it.
        std::memcpy(cell, rd + r * RowSize + 6 * c, 6);
      } else {
        // Planar: within each plane the cells run channel by channel, each channel's rows in
        // order. Example with n = 64 and plane = 256: channel 2, row 5 gives base 133, so cell
        // byte 1 is at 133, byte 0 at 389 and byte 2 at 645.
        const size_t base = c * n + r;
        cell[0] = rd[base + plane];  // planes 0 and 1 hold the word high byte first
        cell[1] = rd[base];
        for (int k = 2; k < 6; ++k) cell[k] = rd[base + k * plane];
      }
      if (toInterleaved) {
        std::memcpy(out.data() + r * RowSize + 6 * c, cell, 6);
      } else {
        const size_t base = c * n + r;
        // The same byte swap in reverse: plane 0 gets cell byte 1 and plane 1 gets cell byte 0.
        out[base] = cell[1];
        out[base + plane] = cell[0];
        for (int k = 2; k < 6; ++k) out[base + k * plane] = cell[k];
      }
    }
  // Bytes after the last whole row are copied unchanged to the same offset, since both layouts
  // fill exactly n * RowSize bytes.
  std::memcpy(out.data() + n * RowSize, rd + n * RowSize, total - n * RowSize);
  return out;
}

int RunRelayout(const std::vector<std::string>& args) {
  // 2 records conflicting layout options, e.g. "--planar --interleaved"; a repeated "--planar"
  // stays 0.
  int target = -1;  // 1 interleaved, 0 planar
  std::vector<std::string> paths;
  bool optionsEnded = false;
  // After "--" every argument is a path; a lone "-" is one character long, so it falls through to
  // the paths as OUT for standard output.
  for (const std::string& a : args) {
    if (optionsEnded) {
      paths.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--interleaved" || a == "--planar") {
      int t = a == "--interleaved";
      if (target >= 0 && target != t)
        target = 2;
      else
        target = t;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "quandor-tool relayout: unknown option %s\n", a.c_str());
      return kBadUsage;
    } else {
      paths.push_back(a);
    }
  }
  // Refuses both no layout option (-1) and conflicting ones (2).
  if (target < 0 || target > 1) {
    std::fprintf(stderr, "quandor-tool relayout: give one of --interleaved and --planar\n");
    return kBadUsage;
  }
  if (!TwoPaths("relayout", paths)) return kBadUsage;
  std::string error;
  if (!LoadSongFile(paths[0], error)) {
    ReportError(paths[0], error);
    return kBadInput;
  }
  const bool compressed = (songFlags & 0x40) != 0;
  // Only bit 4 changes: set for interleaved, cleared for planar.
  const uint8_t flags = static_cast<uint8_t>(target ? (songFlags | 0x10) : (songFlags & ~0x10));
  // ConvertRows reads the loaded song, so it runs before ReleaseSong.
  const std::vector<uint8_t> rows = ConvertRows(target == 1);
  // unpackedSize keeps the loaded value; the image is the uncompressed form with the new flags,
  // which is what Verify checks either output against.
  std::vector<uint8_t> image = Header(flags, unpackedSize);
  image.insert(image.end(), rows.begin(), rows.end());
  // A compressed song is packed again at the default level, so its stream may differ in size from
  // the input's.
  const std::vector<uint8_t> file = compressed ? Packed(flags, rows) : image;
  ReleaseSong();
  return Finish(paths[0], paths[1], file, image);
}

// Each Registration, built during static initialization, pairs a command name, a one-line summary,
// its help text and its runner.
const Registration pack({"pack", "compress a song's row data", kPackUsage, RunPack});
const Registration unpack({"unpack", "store a song's row data uncompressed", kUnpackUsage,
                           RunUnpack});
const Registration relayout({"relayout", "convert between interleaved and planar rows",
                             kRelayoutUsage, RunRelayout});

}  // namespace
}  // namespace quandor::tool
