/*
 * Turns a song file's bytes into a Song. ParseSong runs its header checks in a fixed order, then
 * copies or depacks the data into one malloc'd buffer that keeps the header in front. It then
 * derives the channels, row size, row count and tick length. Each refusal goes through Refuse,
 * which records the reason and frees the buffer. ReadRow serves rows from that buffer in one
 * record layout, whether the data is stored interleaved or in planes.
 */
#include "song/song.h"

#include <cstdlib>
#include <cstring>

#include "song/depack.h"

namespace quandor {

namespace {
// Statuses outside the enum's named values fall through to the last return.
LoadStatus FromDepack(DepackStatus s) {
  switch (s) {
    case DepackStatus::Ok:
      return LoadStatus::Ok;
    case DepackStatus::InputEnded:
      return LoadStatus::PayloadEndsEarly;
    case DepackStatus::OutputFull:
      return LoadStatus::PayloadTooLong;
    case DepackStatus::BeforeStart:
      return LoadStatus::PayloadBeforeStart;
    case DepackStatus::NoLastOffset:
      return LoadStatus::PayloadNoOffset;
    case DepackStatus::OutOfMemory:
      return LoadStatus::OutOfMemory;
  }
  return LoadStatus::PayloadBeforeStart;
}

LoadStatus Refuse(Song* song, std::string* detail, LoadStatus status, const std::string& why) {
  if (detail) *detail = why;
  FreeSong(song);
  return status;
}
}  // namespace

void FreeSong(Song* song) {
  std::free(song->SongBuffer);
  song->SongBuffer = nullptr;
  song->SongSize = 0;
}

LoadStatus ParseSong(const uint8_t* data, size_t size, uint32_t rate, Song* song,
                     std::string* detail) {
  // Releases any buffer from an earlier parse first, so a Song can be parsed into again without
  // leaking.
  FreeSong(song);
  song->message.clear();
  if (detail) detail->clear();

  // The size test runs first, so the magic comparison never reads past short input.
  if (size < 3 || std::memcmp(data, "QTN", 3) != 0)
    return Refuse(song, detail, LoadStatus::NotASong, "not a song: magic is not QTN");
  if (size < 16)
    return Refuse(song, detail, LoadStatus::HeaderTruncated,
                  "header ends early: " + std::to_string(size) + " of 16 bytes");
  if (size > 0xFFFFFFFFu)
    return Refuse(song, detail, LoadStatus::TooLarge, "file is larger than 4 GiB");
  // The header is little-endian: byte 3 holds the flags, bytes 4-5 the rows per second, 6-9 the
  // loop row, 10-11 the message length and 12-15 the unpacked size.
  song->songFlags = data[3];
  song->rowsPerSecond = Get16(data + 4);
  song->loopRow = Get32(data + 6);
  song->messageLength = Get16(data + 10);
  song->unpackedSize = Get32(data + 12);
  // headerSize is 16 bits, so 16 + messageLength must stay within 65535.
  if (song->messageLength > 65535 - 16)
    return Refuse(song, detail, LoadStatus::MessageTooLong,
                  "message length " + std::to_string(song->messageLength) + " is above 65519");
  song->headerSize = static_cast<uint16_t>(16 + song->messageLength);
  if (size < song->headerSize)
    return Refuse(song, detail, LoadStatus::MessageTruncated,
                  "message runs past the end of the file");
  song->message.assign(reinterpret_cast<const char*>(data + 16), song->messageLength);

  // Flag 0x40 means the data after the header is compressed. Otherwise the file is taken as it
  // stands, and unpackedSize is not used.
  if (song->songFlags & 0x40) {
    if (song->unpackedSize == 0)
      return Refuse(song, detail, LoadStatus::UnpackedSizeZero,
                    "compressed with an unpacked size of 0");
    if (song->unpackedSize > kMaxUnpackedSize)
      return Refuse(song, detail, LoadStatus::UnpackedSizeTooLarge,
                    "unpacked size " + std::to_string(song->unpackedSize) + " is too large");
    // The header is copied in front of the output, so both branches leave the same buffer layout.
    // unpackedSize caps the output, so a stream cannot grow past the header's claim.
    DepackResult r = DepackGrowing(data + song->headerSize, size - song->headerSize, data,
                                   song->headerSize, song->unpackedSize, &song->SongBuffer);
    song->SongSize = song->headerSize + song->unpackedSize;
    if (r.status != DepackStatus::Ok)
      return Refuse(song, detail, FromDepack(r.status), DepackStatusText(r.status));
    // A stream can end cleanly yet short: with a header claim of 600 and 588 bytes produced, the
    // result is PayloadShort.
    if (r.written != song->unpackedSize)
      return Refuse(song, detail, LoadStatus::PayloadShort,
                    "compressed payload gives " + std::to_string(r.written) +
                        " bytes, header says " + std::to_string(song->unpackedSize));
  } else {
    song->SongBuffer = static_cast<uint8_t*>(std::malloc(size));
    if (!song->SongBuffer) return Refuse(song, detail, LoadStatus::OutOfMemory, "out of memory");
    std::memcpy(song->SongBuffer, data, size);
    song->SongSize = static_cast<uint32_t>(size);
  }

  // The low nibble is the channel count. A nibble of 0 wraps lastVoice to 255, and 9 to 15 give 8
  // to 14, so the check below refuses all of them before RowSize is used as a divisor. Example:
  // flags 0x14 give 4 channels, lastVoice 3 and RowSize 24.
  song->lastVoice = static_cast<uint8_t>((song->songFlags & 0x0F) - 1);
  song->RowSize = static_cast<uint8_t>((song->lastVoice + 1) * 6);
  if (song->lastVoice > 7)
    return Refuse(song, detail, LoadStatus::BadChannelCount,
                  "channel count " + std::to_string(song->songFlags & 0x0F) + " is not 1 to 8");
  if (song->rowsPerSecond == 0)
    return Refuse(song, detail, LoadStatus::ZeroRowRate, "rows per second is 0");
  // Integer division: at 48000 frames per second and 50 rows per second, a tick is 960 frames.
  song->FramesPerTick = rate / song->rowsPerSecond;
  // Bytes after the last whole row are ignored. A 16-byte header and 1000 data bytes with RowSize
  // 24 give 41 rows and 16 spare bytes.
  song->RowCount = static_cast<uint32_t>((static_cast<int64_t>(song->SongSize) - song->headerSize) /
                                         song->RowSize);
  if (song->RowCount == 0) return Refuse(song, detail, LoadStatus::NoRows, "no whole row of data");
  if (song->loopRow >= song->RowCount)
    return Refuse(song, detail, LoadStatus::BadLoopRow,
                  "loop row " + std::to_string(song->loopRow) + " is not below the row count " +
                      std::to_string(song->RowCount));
  return LoadStatus::Ok;
}

const char* LoadStatusText(LoadStatus status) {
  switch (status) {
    case LoadStatus::Ok:
      return "no error";
    case LoadStatus::OutOfMemory:
      return "out of memory";
    case LoadStatus::TooLarge:
      return "file is larger than 4 GiB";
    case LoadStatus::NotASong:
      return "not a song: magic is not QTN";
    case LoadStatus::HeaderTruncated:
      return "header ends early";
    case LoadStatus::MessageTooLong:
      return "message length is above 65519";
    case LoadStatus::MessageTruncated:
      return "message runs past the end of the file";
    case LoadStatus::UnpackedSizeZero:
      return "compressed with an unpacked size of 0";
    case LoadStatus::UnpackedSizeTooLarge:
      return "unpacked size is too large";
    case LoadStatus::PayloadEndsEarly:
      return DepackStatusText(DepackStatus::InputEnded);
    case LoadStatus::PayloadTooLong:
      return DepackStatusText(DepackStatus::OutputFull);
    case LoadStatus::PayloadBeforeStart:
      return DepackStatusText(DepackStatus::BeforeStart);
    case LoadStatus::PayloadNoOffset:
      return DepackStatusText(DepackStatus::NoLastOffset);
    case LoadStatus::PayloadShort:
      return "compressed payload gives fewer bytes than the header says";
    case LoadStatus::BadChannelCount:
      return "channel count is not 1 to 8";
    case LoadStatus::ZeroRowRate:
      return "rows per second is 0";
    case LoadStatus::NoRows:
      return "no whole row of data";
    case LoadStatus::BadLoopRow:
      return "loop row is not below the row count";
  }
  return "unknown error";
}

// Interleaved data stores each row as one RowSize record. Planar data stores byte k of every
// record in plane k, and each plane holds one run of RowCount bytes per channel. Planes 0 and 1
// are swapped into the record's low-then-high order. Example: 2 channels and 100 rows give plane
// 200. Channel 1, row 5 has base 105, so out[6] comes from 305 and out[7] from 105.
void ReadRow(const Song& song, uint32_t row, uint8_t* out) {
  const uint8_t* data = song.SongBuffer + song.headerSize;
  if (IsInterleaved(song)) {
    std::memcpy(out, data + static_cast<size_t>(row) * song.RowSize, song.RowSize);
    return;
  }
  const uint32_t channels = song.RowSize / 6u;
  const size_t plane = static_cast<size_t>(channels) * song.RowCount;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint8_t* base = data + static_cast<size_t>(c) * song.RowCount + row;
    // Planes 0 and 1 carry the word high byte first.
    out[6 * c] = base[plane];
    out[6 * c + 1] = base[0];
    for (int k = 2; k < 6; ++k) out[6 * c + k] = base[k * plane];
  }
}

// A 40-character path becomes "..." plus its last 28 characters, 31 in all.
std::string ShortDisplayName(const std::string& path) {
  if (path.size() <= 28) return path;
  return "..." + path.substr(path.size() - 28);
}

}  // namespace quandor
