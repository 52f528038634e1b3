// Audio output of quandor-tool: WAV (header written by us, sizes known up front), FLAC
// through libsndfile and raw signed 16-bit little-endian stereo, all at 48000 frames per
// second. Every file goes through the output-file rules of output_file.h: "-" and non-regular
// OUTs are written in place, a regular OUT is replaced only by a complete new file.
#pragma once
#include <sndfile.h>

#include <cstdint>
#include <string>

#include "tool/lib/output_file.h"

namespace quandor::tool {

enum class AudioFormat { Raw, Wav, Flac };

// "raw", "wav" or "flac".
bool ParseAudioFormat(const std::string& name, AudioFormat& format);
// From the path's extension (.raw, .wav, .flac, any case); "-" is raw.
bool AudioFormatFromPath(const std::string& path, AudioFormat& format);
const char* AudioFormatExtension(AudioFormat format);  // "raw", "wav", "flac"

constexpr uint64_t kUnknownLength = UINT64_MAX;

struct AudioWriter {
  AudioFormat format = AudioFormat::Raw;
  OutputFile out;
  SNDFILE* sound = nullptr;
  uint64_t declaredFrames = kUnknownLength;  // what the WAV header says
  uint64_t writtenFrames = 0;
  int ioErrno = 0;  // the system's error behind a failed libsndfile write
};

// The most frames a WAV file holds (its sizes are 32-bit).
constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / 4;

// Opens OUT for count frames (kUnknownLength when not known: a WAV header is then patched at
// the end, which needs a seekable OUT or a spool).
bool OpenAudioFile(const std::string& path, AudioFormat format, AudioWriter& writer,
                   std::string& error, uint64_t frames = kUnknownLength);
// frames holds count interleaved stereo frames.
bool WriteAudioFrames(AudioWriter& writer, const int16_t* frames, uint32_t count,
                      std::string& error);
// Completes the file and puts it in place.
bool FinishAudioFile(AudioWriter& writer, std::string& error);
// Drops an unfinished file; a replaced OUT keeps its old content.
void AbandonAudioFile(AudioWriter& writer);

}  // namespace quandor::tool
