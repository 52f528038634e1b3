/*
 * Writes rendered 16-bit stereo at kRenderSampleRate to an AudioWriter as raw bytes, a WAV file
 * with a hand-written 44-byte header, or FLAC through libsndfile. OpenAudioFile opens the
 * OutputFile and writes the WAV header, or opens libsndfile on virtual I/O callbacks that route
 * every byte through that same OutputFile. WriteAudioFrames hands frames to libsndfile or turns
 * them into little-endian bytes. FinishAudioFile closes libsndfile or patches the WAV header, then
 * commits; AbandonAudioFile discards instead. The callbacks record the first failed write's errno
 * in ioErrno, so reported errors carry the system's reason.
 */
#include "tool/lib/audio_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/lib/render.h"

namespace quandor::tool {

bool ParseAudioFormat(const std::string& name, AudioFormat& format) {
  if (name == "raw")
    format = AudioFormat::Raw;
  else if (name == "wav")
    format = AudioFormat::Wav;
  else if (name == "flac")
    format = AudioFormat::Flac;
  else
    return false;
  return true;
}

// "-" is settled before any extension is looked at, so it never needs one.
bool AudioFormatFromPath(const std::string& path, AudioFormat& format) {
  if (path == "-") {
    format = AudioFormat::Raw;
    return true;
  }
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory name: "out.d/song" has no extension and is
  // refused.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  // The text after the last dot, so "mix.tar.FLAC" gives "FLAC", which strcasecmp matches to
  // "flac"; a trailing dot leaves an empty extension that matches nothing.
  const std::string ext = path.substr(dot + 1);
  for (AudioFormat f : {AudioFormat::Raw, AudioFormat::Wav, AudioFormat::Flac})
    if (strcasecmp(ext.c_str(), AudioFormatExtension(f)) == 0) {
      format = f;
      return true;
    }
  return false;
}

const char* AudioFormatExtension(AudioFormat format) {
  switch (format) {
    case AudioFormat::Wav:
      return "wav";
    case AudioFormat::Flac:
      return "flac";
    case AudioFormat::Raw:
      break;
  }
  // Raw and any value outside the enumerators both end up as "raw".
  return "raw";
}

namespace {

// Lowest byte first: v = 0x12345678 with 4 bytes gives 78 56 34 12.
void Le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The canonical 44-byte header of 16-bit stereo PCM, as libsndfile writes it.
void WavHeader(uint64_t frames, uint8_t h[44]) {
  // Four bytes per frame (two channels of two bytes), so 48000 frames give 192000 data bytes.
  const uint32_t data = static_cast<uint32_t>(frames * 4);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: 36 more header bytes plus the data,
  // e.g. 192036.
  Le(h + 4, 36 + data, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Le(h + 16, 16, 4);
  Le(h + 20, 1, 2);  // PCM
  Le(h + 22, 2, 2);
  Le(h + 24, kRenderSampleRate, 4);
  Le(h + 28, kRenderSampleRate * 4, 4);
  Le(h + 32, 4, 2);
  Le(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  Le(h + 40, data, 4);
}

// libsndfile writes through these, so that its output obeys the output-file rules and a failed
// write keeps the system's reason instead of libsndfile's wording.
sf_count_t VioLength(void* user) {
  struct stat st;
  return fstat(static_cast<AudioWriter*>(user)->out.fd, &st) == 0 ? st.st_size : -1;
}
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
  return lseek(static_cast<AudioWriter*>(user)->out.fd, offset, whence);
}
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
  AudioWriter* w = static_cast<AudioWriter*>(user);
  const ssize_t n = read(w->out.fd, ptr, static_cast<size_t>(count));
  // A failed read reports 0 bytes to libsndfile rather than a negative count.
  return n < 0 ? 0 : n;
}
sf_count_t VioWrite(const void* ptr, sf_count_t count, void* user) {
  AudioWriter* w = static_cast<AudioWriter*>(user);
  std::string ignored;
  if (WriteOutput(w->out, ptr, static_cast<size_t>(count), ignored)) return count;
  // Only the first failure is kept, and EIO stands in when errno is 0, because ioErrno 0 means no
  // error.
  if (w->ioErrno == 0) w->ioErrno = errno ? errno : EIO;
  return 0;
}
sf_count_t VioTell(void* user) {
  return lseek(static_cast<AudioWriter*>(user)->out.fd, 0, SEEK_CUR);
}

// libsndfile's error for the writer, in the system's words where a write failed.
std::string SoundError(const AudioWriter& w, const std::string& fallback) {
  return w.ioErrno ? std::strerror(w.ioErrno) : fallback;
}

}  // namespace

bool OpenAudioFile(const std::string& path, AudioFormat format, AudioWriter& writer,
                   std::string& error, uint64_t frames) {
  writer.format = format;
  writer.sound = nullptr;
  writer.declaredFrames = frames;
  writer.writtenFrames = 0;
  writer.ioErrno = 0;
  // "-" forces raw whatever format was asked, and writer.format follows so the later calls agree.
  if (path == "-") writer.format = format = AudioFormat::Raw;
  // Checked before OpenOutput so nothing is created; kMaxWavFrames works out to 1073741814 frames.
  if (format == AudioFormat::Wav && frames != kUnknownLength && frames > kMaxWavFrames) {
    error = "too long for a WAV file (at most " + std::to_string(kMaxWavFrames) +
            " frames); use flac or raw";
    return false;
  }
  if (!OpenOutput(path, writer.out, error)) return false;
  if (format == AudioFormat::Raw) return true;
  if (format == AudioFormat::Wav) {
    // Sizes are written first when the length is known, so a pipe gets a right header.
    if (frames == kUnknownLength && !RequireSeekable(writer.out, error)) {
      DiscardOutput(writer.out);
      return false;
    }
    uint8_t header[44];
    // Sizes of 0 stand in the header until FinishAudioFile writes the real count.
    WavHeader(frames == kUnknownLength ? 0 : frames, header);
    if (!WriteOutput(writer.out, header, sizeof header, error)) {
      DiscardOutput(writer.out);
      return false;
    }
    return true;
  }
  // FLAC rewrites its stream header at the end: a non-seekable OUT gets a spool.
  if (!RequireSeekable(writer.out, error)) {
    DiscardOutput(writer.out);
    return false;
  }
  SF_INFO info{};
  info.samplerate = kRenderSampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  // The table is shared by all writers; the user pointer is &writer, so the writer must stay at
  // this address until sf_close.
  static SF_VIRTUAL_IO io = {VioLength, VioSeek, VioRead, VioWrite, VioTell};
  writer.sound = sf_open_virtual(&io, SFM_WRITE, &info, &writer);
  if (!writer.sound) {
    // With a null handle sf_strerror reports the failure of the latest open.
    error = SoundError(writer, sf_strerror(nullptr));
    DiscardOutput(writer.out);
    return false;
  }
  return true;
}

bool WriteAudioFrames(AudioWriter& writer, const int16_t* frames, uint32_t count,
                      std::string& error) {
  if (writer.sound) {
    if (sf_writef_short(writer.sound, frames, count) != static_cast<sf_count_t>(count)) {
      error = SoundError(writer, sf_strerror(writer.sound));
      return false;
    }
    writer.writtenFrames += count;
    return true;
  }
  // Refused before any byte is written, so the WAV header's sizes stay true.
  if (writer.format == AudioFormat::Wav && writer.declaredFrames != kUnknownLength &&
      writer.writtenFrames + count > writer.declaredFrames) {
    error = "more frames than the WAV header announced";
    return false;
  }
  // Raw and WAV data: little-endian bytes whatever the host order.
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(count));
  for (size_t i = 0; i < 2 * static_cast<size_t>(count); ++i) {
    const uint16_t s = static_cast<uint16_t>(frames[i]);
    bytes[2 * i] = static_cast<uint8_t>(s & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
  }
  if (!WriteOutput(writer.out, bytes.data(), bytes.size(), error)) return false;
  writer.writtenFrames += count;
  return true;
}

bool FinishAudioFile(AudioWriter& writer, std::string& error) {
  if (writer.sound) {
    sf_write_sync(writer.sound);
    const int rc = sf_close(writer.sound);
    writer.sound = nullptr;
    // A write failure can show only through the callback's ioErrno while sf_close still returns 0.
    if (rc != 0 || writer.ioErrno) {
      error = SoundError(writer, sf_error_number(rc));
      DiscardOutput(writer.out);
      return false;
    }
  } else if (writer.format == AudioFormat::Wav && writer.writtenFrames != writer.declaredFrames) {
    if (writer.writtenFrames > kMaxWavFrames) {
      error = "too long for a WAV file; use flac or raw";
      DiscardOutput(writer.out);
      return false;
    }
    uint8_t header[44];
    WavHeader(writer.writtenFrames, header);
    // Seekable here: an unknown length asked for a spool; a known one stopped short only on
    // an error, which never reaches this point.
    if (!writer.out.seekable ||
        pwrite(writer.out.fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
      error = writer.out.seekable ? std::strerror(errno) : "WAV ended before its announced length";
      DiscardOutput(writer.out);
      return false;
    }
  }
  // Every format that got this far, raw included, is committed here.
  return CommitOutput(writer.out, error);
}

void AbandonAudioFile(AudioWriter& writer) {
  // sf_close's result is ignored since the output is dropped anyway.
  if (writer.sound) sf_close(writer.sound);
  writer.sound = nullptr;
  DiscardOutput(writer.out);
}

}  // namespace quandor::tool
