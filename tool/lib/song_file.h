// Song files for quandor-tool: reading one into the loader with a readable refusal, and writing
// files by the output-file rules of output_file.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tool {

// Reads a whole file. On failure error holds the system's reason ("No such file or directory").
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Reads path and hands it to LoadSongBuffer, so the song becomes the loaded song (SongBuffer
// then holds the header and the depacked row data). On failure error is the one-line reason
// (the loader's refusal or the read error) and no song is held. fileSize, when given, receives
// the size of the file as stored.
bool LoadSongFile(const std::string& path, std::string& error, uint32_t* fileSize = nullptr);

// Prints "quandor-tool: <what>: <why>" on standard error.
void ReportError(const std::string& what, const std::string& why);

// Writes bytes to path by the output-file rules (output_file.h); "-" is standard output.
bool WriteFileBytes(const std::string& path, const uint8_t* data, size_t size, std::string& error);

// The loaded song as an uncompressed file: header (flags and unpackedSize as loaded) and the
// whole row data, tail included.
std::vector<uint8_t> LoadedSongImage();

// Writes a little-endian header field into song bytes (song/song.h reads them).
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace quandor::tool
