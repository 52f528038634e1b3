#include "tool/lib/audio_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/lib/audio_encode.h"
#include "tool/lib/render.h"

namespace quandor::tool {

namespace {
constexpr AudioFormat kAllFormats[] = {AudioFormat::Raw, AudioFormat::Wav,  AudioFormat::Flac,
                                       AudioFormat::Ogg, AudioFormat::Opus, AudioFormat::Mp3};
}

bool ParseAudioFormat(const std::string& name, AudioFormat& format) {
  for (AudioFormat f : kAllFormats)
    if (name == AudioFormatExtension(f)) {
      format = f;
      return true;
    }
  return false;
}

bool AudioFormatFromPath(const std::string& path, AudioFormat& format) {
  if (path == "-") {
    format = AudioFormat::Raw;
    return true;
  }
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = path.substr(dot + 1);
  for (AudioFormat f : kAllFormats)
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
    case AudioFormat::Ogg:
      return "ogg";
    case AudioFormat::Opus:
      return "opus";
    case AudioFormat::Mp3:
      return "mp3";
    case AudioFormat::Raw:
      break;
  }
  return "raw";
}

namespace {

// The encoder's bytes go through the output-file rules; a failed write keeps the system's
// reason.
ByteSink SinkFor(AudioWriter& w) {
  ByteSink sink;
  sink.write = [&w](const void* data, size_t size) {
    if (WriteOutput(w.out, data, size, w.ioError)) return true;
    if (w.ioError.empty()) w.ioError = "write failed";
    return false;
  };
  if (w.out.seekable)
    sink.seek = [&w](uint64_t offset) {
      if (lseek(w.out.fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
      w.ioError = std::strerror(errno);
      return false;
    };
  return sink;
}

// The writer's error: the system's words where a write failed, else the encoder's.
std::string WriterError(const AudioWriter& w, const std::string& fallback) {
  return w.ioError.empty() ? fallback : w.ioError;
}

}  // namespace

bool OpenAudioFile(const std::string& path, const EncodeSettings& settings, AudioWriter& writer,
                   std::string& error) {
  writer.settings = settings;
  writer.format = settings.format;
  writer.encoder = nullptr;
  writer.ioError.clear();
  writer.unknownLength = settings.frames == kUnknownLength;
  EncodeSettings& s = writer.settings;
  if (writer.unknownLength) {
    // Only the formats whose header can be completed at the end: WAV (patched) and FLAC.
    if (s.format != AudioFormat::Raw && s.format != AudioFormat::Wav &&
        s.format != AudioFormat::Flac) {
      error = std::string(AudioFormatExtension(s.format)) + " needs the length in advance";
      return false;
    }
    s.frames = UINT32_MAX / 8;  // provisional: the WAV header is rewritten with the real count
  }
  error = CheckEncodeSettings(s);
  if (!error.empty()) return false;
  if (!OpenOutput(path, writer.out, error)) return false;
  const bool needsSeek = EncoderNeedsSeek(s.format) || writer.unknownLength;
  if (needsSeek && !RequireSeekable(writer.out, error)) {
    DiscardOutput(writer.out);
    return false;
  }
  writer.encoder = OpenEncoder(s, SinkFor(writer), error);
  if (!writer.encoder) {
    error = WriterError(writer, error);
    DiscardOutput(writer.out);
    return false;
  }
  return true;
}

bool OpenAudioFile(const std::string& path, AudioFormat format, AudioWriter& writer,
                   std::string& error, uint64_t frames) {
  EncodeSettings s;
  s.format = format;
  s.frames = frames;
  s.withTags = false;
  return OpenAudioFile(path, s, writer, error);
}

bool WriteAudioSamples(AudioWriter& writer, const float* frames, size_t count, std::string& error) {
  if (EncodeFrames(writer.encoder, frames, count, error)) return true;
  error = WriterError(writer, error);
  return false;
}

bool WriteAudioFrames(AudioWriter& writer, const int16_t* frames, uint32_t count,
                      std::string& error) {
  writer.floats.resize(2 * static_cast<size_t>(count));
  FromInt16(frames, 2 * static_cast<size_t>(count), writer.floats.data());
  return WriteAudioSamples(writer, writer.floats.data(), count, error);
}

bool FinishAudioFile(AudioWriter& writer, std::string& error) {
  bool ok = true;
  if (writer.unknownLength) {
    // The frames written become the announced length, and the WAV header is written again.
    const uint64_t written = EncoderFramesWritten(writer.encoder);
    writer.settings.frames = written;
    const std::string tooLong = CheckEncodeSettings(writer.settings);
    if (!tooLong.empty()) {
      error = tooLong;
      ok = false;
    } else {
      SetEncoderLength(writer.encoder, written);
      ok = FinishEncoder(writer.encoder, error);
      if (ok && writer.format == AudioFormat::Wav) {
        std::vector<uint8_t> header = WavHeaderBytes(writer.settings);
        ok = lseek(writer.out.fd, 0, SEEK_SET) == 0 &&
             WriteOutput(writer.out, header.data(), header.size(), error) &&
             lseek(writer.out.fd, 0, SEEK_END) >= 0;
        if (!ok && error.empty()) error = std::strerror(errno);
      }
    }
  } else {
    ok = FinishEncoder(writer.encoder, error);
  }
  if (!ok) error = WriterError(writer, error);
  CloseEncoder(writer.encoder);
  writer.encoder = nullptr;
  if (!ok) {
    DiscardOutput(writer.out);
    return false;
  }
  return CommitOutput(writer.out, error);
}

void AbandonAudioFile(AudioWriter& writer) {
  CloseEncoder(writer.encoder);
  writer.encoder = nullptr;
  DiscardOutput(writer.out);
}

}  // namespace quandor::tool
