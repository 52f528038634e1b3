/*
 * Reads files whole with POSIX calls, hands a heap copy of a song file to the loader, writes
 * outputs through WriteOutputBytes and copies the loaded song's bytes back out. LoadSongFile uses
 * ReadFileBytes and then LoadSongBuffer, whose failure reason comes from LoadError.
 */
#include "tool/lib/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "song/song.h"
#include "tool/lib/output_file.h"

namespace quandor::tool {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "is a directory" : std::strerror(errno);
    close(fd);
    return false;
  }
  // Sizes above 4 GiB are refused because song sizes pass as uint32_t.
  if (st.st_size > 0xFFFFFFFFll) {
    error = "file is larger than 4 GiB";
    close(fd);
    return false;
  }
  // The stat size is only a first guess; reading goes on until end of file.
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // A full buffer grows by 64 KiB, so files with no size or that grow are read whole.
    if (got == bytes.size()) bytes.resize(got + 65536);  // a file that grows or has no size
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    // An interrupted read is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > 0xFFFFFFFFull) {
      error = "file is larger than 4 GiB";
      close(fd);
      return false;
    }
  }
  close(fd);
  // The vector shrinks to the bytes actually read.
  bytes.resize(got);
  return true;
}

bool LoadSongFile(const std::string& path, std::string& error, uint32_t* fileSize) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  if (fileSize) *fileSize = static_cast<uint32_t>(bytes.size());
  // At least one byte is allocated so an empty file still gives the loader a pointer.
  uint8_t* buffer = new uint8_t[bytes.empty() ? 1 : bytes.size()];
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  if (!LoadSongBuffer(buffer, static_cast<uint32_t>(bytes.size()))) {
    error = LoadError;
    return false;
  }
  return true;
}

void ReportError(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "quandor-tool: %s: %s\n", what.c_str(), why.c_str());
}

bool WriteFileBytes(const std::string& path, const uint8_t* data, size_t size, std::string& error) {
  return WriteOutputBytes(path, data, size, error);
}

std::vector<uint8_t> LoadedSongImage() {
  // Copies SongSize bytes of the loader's SongBuffer.
  return std::vector<uint8_t>(SongBuffer, SongBuffer + SongSize);
}

}  // namespace quandor::tool
