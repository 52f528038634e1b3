// Encoders of rendered audio: raw s16le, WAV (16, 24 bits or 32-bit float, with LIST/INFO and
// smpl chunks), FLAC (16 or 24 bits, libFLAC, Vorbis comments), Ogg Vorbis (libvorbisenc),
// Opus (libopus in Ogg) and MP3 (libsndfile). The exact length is known before the first frame,
// so WAV, raw, Ogg and Opus never seek and can go down a pipe; FLAC (to complete its stream
// header) and MP3 (LAME's gapless tag) go back to the start at the end (EncoderNeedsSeek).
//
// Vorbis and Opus are written through their own libraries rather than libsndfile, which cannot
// write the LOOPSTART, LOOPLENGTH and REPLAYGAIN_* comments; WAV is written by hand since its
// chunks must be right on a pipe, where libsndfile cannot go back to its header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/lib/audio_tags.h"
#include "tool/lib/level.h"
#include "tool/lib/resample.h"

namespace quandor::tool {

enum class AudioFormat { Raw, Wav, Flac, Ogg, Opus, Mp3 };

// "raw", "wav", "flac", "ogg", "opus" or "mp3".
bool ParseAudioFormat(const std::string& name, AudioFormat& format);
// From the path's extension (.raw, .wav, .flac, .ogg, .opus, .mp3, any case); "-" is raw.
bool AudioFormatFromPath(const std::string& path, AudioFormat& format);
const char* AudioFormatExtension(AudioFormat format);  // "raw", "wav", "flac", ...

enum class SampleFormat { S16, S24, F32 };

// "16", "24" or "32f".
bool ParseSampleFormat(const std::string& text, SampleFormat& bits);

constexpr int kDefaultQuality = -1;  // each codec's own default

struct EncodeSettings {
  AudioFormat format = AudioFormat::Wav;
  uint32_t rate = 48000;
  SampleFormat bits = SampleFormat::S16;
  int quality = kDefaultQuality;  // 0 (smallest) to 10 (best), lossy formats and FLAC
  uint64_t frames = 0;            // exactly what will be encoded
  bool withTags = true;
  AudioTags tags;
};

// "" when the settings can be encoded, else one line saying what is wrong and what would do.
std::string CheckEncodeSettings(const EncodeSettings& s);

// True for the formats that go back to the start of the output at the end: MP3 needs to,
// FLAC without it leaves its MD5 and frame sizes unset (legal, but decoders warn).
bool EncoderNeedsSeek(AudioFormat format);

// Where the bytes go. write returns false on failure (its owner keeps the reason); seek
// (absolute offset) is empty for an output that cannot seek.
struct ByteSink {
  std::function<bool(const void* data, size_t size)> write;
  std::function<bool(uint64_t offset)> seek;
};

struct AudioEncoder;

// Starts a stream: writes the header where the format has one. nullptr with error on failure.
AudioEncoder* OpenEncoder(const EncodeSettings& s, const ByteSink& sink, std::string& error);
// Encodes count interleaved stereo frames (1.0 = full scale). Samples beyond full scale are
// limited and counted.
bool EncodeFrames(AudioEncoder* e, const float* frames, size_t count, std::string& error);
// Ends the stream (more or fewer frames than announced is an error).
bool FinishEncoder(AudioEncoder* e, std::string& error);
const ClipCount& EncoderClips(const AudioEncoder* e);
uint64_t EncoderFramesWritten(const AudioEncoder* e);
// Changes the announced length before FinishEncoder (a WAV header is then to be rewritten with
// WavHeaderBytes by the caller).
void SetEncoderLength(AudioEncoder* e, uint64_t frames);
// Everything of a WAV file before its samples.
std::vector<uint8_t> WavHeaderBytes(const EncodeSettings& s);
void CloseEncoder(AudioEncoder* e);

}  // namespace quandor::tool
