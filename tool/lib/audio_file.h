// Audio files of quandor-tool: the encoders of audio_encode.h writing to an OUT. Every file goes
// through the output-file rules of output_file.h: "-" and non-regular OUTs are written in place, a
// regular OUT is replaced only by a complete new file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/lib/audio_encode.h"
#include "tool/lib/output_file.h"

namespace quandor::tool {

constexpr uint64_t kUnknownLength = UINT64_MAX;

struct AudioWriter {
  AudioFormat format = AudioFormat::Raw;
  OutputFile out;
  EncodeSettings settings;
  AudioEncoder* encoder = nullptr;
  bool unknownLength = false;
  std::string ioError;  // the system's reason behind a failed write
  std::vector<float> floats;
};

// Opens OUT for settings.frames frames in settings' format (kUnknownLength when not known:
// raw, WAV and FLAC only; a WAV header is then patched at the end, which needs a seekable OUT
// or a spool). Formats that need to seek back get a spool when OUT cannot seek.
bool OpenAudioFile(const std::string& path, const EncodeSettings& settings, AudioWriter& writer,
                   std::string& error);
// 16-bit stereo at 48000 Hz without tags.
bool OpenAudioFile(const std::string& path, AudioFormat format, AudioWriter& writer,
                   std::string& error, uint64_t frames = kUnknownLength);
// frames holds count interleaved stereo frames.
bool WriteAudioFrames(AudioWriter& writer, const int16_t* frames, uint32_t count,
                      std::string& error);
bool WriteAudioSamples(AudioWriter& writer, const float* frames, size_t count, std::string& error);
// Completes the file and puts it in place.
bool FinishAudioFile(AudioWriter& writer, std::string& error);
// Drops an unfinished file; a replaced OUT keeps its old content.
void AbandonAudioFile(AudioWriter& writer);

}  // namespace quandor::tool
