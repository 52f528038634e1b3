// Songs: the pure parse of a song file's bytes into an immutable Song, and the row fetch.
// Nothing here reads files, prints or ends the program; a refusal is a value.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quandor {

// Upper bound on a compressed song's unpackedSize: larger claims are refused rather than
// allocated.
constexpr uint32_t kMaxUnpackedSize = 256u << 20;

// Why a song was refused, in the order the checks run. The values are the C API's codes.
enum class LoadStatus {
  Ok = 0,
  OutOfMemory = 2,
  TooLarge = 6,
  NotASong = 10,
  HeaderTruncated = 11,
  MessageTooLong = 12,
  MessageTruncated = 13,
  UnpackedSizeZero = 14,
  UnpackedSizeTooLarge = 15,
  PayloadEndsEarly = 16,
  PayloadTooLong = 17,
  PayloadBeforeStart = 18,
  PayloadNoOffset = 19,
  PayloadShort = 20,
  BadChannelCount = 21,
  ZeroRowRate = 22,
  NoRows = 23,
  BadLoopRow = 24,
};

// A parsed song. Immutable once ParseSong has returned; any number of engines may play it.
struct Song {
  uint8_t* SongBuffer = nullptr;  // header + row data (depacked), malloc'd; owned
  uint32_t SongSize = 0;          // bytes in SongBuffer
  uint8_t songFlags = 0;          // header flags byte
  uint16_t rowsPerSecond = 0;
  uint32_t loopRow = 0;
  uint16_t messageLength = 0;
  std::string message;         // messageLength bytes of screen-font codes
  uint32_t unpackedSize = 0;   // read for compressed songs only
  uint16_t headerSize = 16;    // 16 + messageLength
  uint8_t lastVoice = 0;       // channel count minus one
  uint8_t RowSize = 6;         // 6 x channel count
  uint32_t RowCount = 0;       // whole rows in the row data
  uint32_t FramesPerTick = 0;  // rate div rowsPerSecond
};

// Parses size bytes (copied; data stays the caller's) for output at rate frames per second.
// Fills song as far as the checks get. On a refusal the buffer is released, detail (when not
// NULL) says why in one line with the figures, and the status names the reason.
LoadStatus ParseSong(const uint8_t* data, size_t size, uint32_t rate, Song* song,
                     std::string* detail);

// Releases the song's buffer (safe on an empty song).
void FreeSong(Song* song);

// One line of text for a status, without figures.
const char* LoadStatusText(LoadStatus status);

inline bool IsInterleaved(const Song& song) {
  return (song.songFlags & 0x10) != 0;
}

// Copies row of the song (below RowCount) into out: 6 bytes per channel, the record as a
// song stores it interleaved (word low byte first), whatever the song's layout.
void ReadRow(const Song& song, uint32_t row, uint8_t* out);

// Little-endian fields of song bytes.
inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The status line's file name: the path when it has at most 28 characters, else "..." and
// its last 28.
std::string ShortDisplayName(const std::string& path);

// ---- The program's loaded song (player, tool, tests), defined with the program's engine ----
// One song at a time, loaded on the main thread with no audio open; during playback only
// the row fetch (audio thread) reads these values.
extern std::string SongFileName;  // the song to play next (set by the shell or the selector)
extern Song LoadedSong;
extern uint8_t*& SongBuffer;
extern uint32_t& SongSize;
extern uint8_t& songFlags;
extern uint16_t& rowsPerSecond;
extern uint32_t& loopRow;
extern uint16_t& messageLength;
extern std::string& message;
extern uint32_t& unpackedSize;
extern uint16_t& headerSize;
extern uint8_t& RowSize;
extern uint32_t& RowCount;
extern uint32_t& FramesPerTick;
extern void (*FetchRow)();  // FetchInterleavedRow or FetchPlanarRow
// The row most recently fetched: 8 records of 6 bytes. Written by the audio thread, read by
// the display.
extern std::atomic<uint8_t> (&RowBuffer)[48];
extern std::string LoadError;  // why the last LoadSong refused its file ("" after success)

// Reads and checks SongFileName. False: the song is refused (LoadError says why) and no song
// buffer is held. A file that cannot be read ends the program with the fatal report.
bool LoadSong();
// The checks and set-up of LoadSong on bytes already in memory (copied; they stay the
// caller's).
bool LoadSongBytes(const uint8_t* data, size_t size);
// The same, taking ownership of buffer, which must come from new uint8_t[].
bool LoadSongBuffer(uint8_t* buffer, uint32_t size);
// Releases SongBuffer (safe to call when none is held).
void ReleaseSong();
void FetchInterleavedRow();
void FetchPlanarRow();

// Reads one byte of RowBuffer (channel c's record byte k).
inline uint8_t RowByte(int c, int k) {
  return RowBuffer[6 * c + k].load(std::memory_order_relaxed);
}
inline uint16_t RowWord(int c) {
  return static_cast<uint16_t>(RowByte(c, 0) | RowByte(c, 1) << 8);
}

}  // namespace quandor
