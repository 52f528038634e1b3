// Tags of rendered files: title, software, comment, the song's loop in sample frames and
// ReplayGain figures, as WAV LIST/INFO and smpl chunks or as Vorbis comments (FLAC, Ogg Vorbis,
// Opus). Tags describe the samples and never change them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quandor/quandor.h"

namespace quandor::tool {

struct AudioTags {
  std::string title;     // UTF-8
  std::string software;  // "Quandor 0.1.0"
  std::string comment;   // file name, channels, rows per second, layout
  bool hasLoop = false;
  uint64_t loopStart = 0;   // first frame of the loop, at the file's rate
  uint64_t loopLength = 0;  // frames
  bool hasReplayGain = false;
  double trackGainDb = 0;
  double trackPeak = 0;  // linear, 1.0 = full scale
};

// A title from a song's message (code page 437 bytes): its first line, up to the first gap of
// two or more spaces, at most 64 characters cut at a word, as UTF-8. fallback when that leaves
// nothing.
std::string TitleFromMessage(const std::string& message, const std::string& fallback);

// song's tags for a render of totalFrames at 48000 Hz whose last fadeFrames are faded: the
// loop is tagged when the render holds one whole, unfaded pass of it. Frame numbers are
// converted to rate. songPath names the song in the comment.
AudioTags SongTags(const quandor_song* song, const std::string& songPath, uint64_t totalFrames,
                   uint64_t fadeFrames, uint32_t rate);

// Vorbis comments: TITLE, ENCODER, COMMENT, LOOPSTART, LOOPLENGTH, REPLAYGAIN_TRACK_GAIN and
// REPLAYGAIN_TRACK_PEAK, each where present.
std::vector<std::pair<std::string, std::string>> VorbisComments(const AudioTags& tags);

// WAV chunks, each with its header and padding: "LIST" of type "INFO" (INAM, ISFT, ICMT) and
// "smpl" with one forward loop (end inclusive, as the chunk defines it); empty when there is
// nothing to say.
std::vector<uint8_t> WavInfoChunk(const AudioTags& tags);
std::vector<uint8_t> WavSmplChunk(const AudioTags& tags, uint32_t rate);

}  // namespace quandor::tool
