// The one stream of frames `quandor-tool play` produces for a playlist: each song once through,
// its loops, its fade, then the next song without a gap. The sound device's callback and the
// --output writer both take their frames from StreamRender, so the file is byte for byte what
// the device gets.
//
// Threads: the songs are opened and closed by the main thread (PrepareSongs, Collect); the
// producer (the audio callback, or the writer loop) only switches between prepared songs and
// never allocates or frees. Everything in PlayStream is touched under the device's lock, except
// where a field says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quandor/quandor.h"

namespace quandor::tool {

struct PlayLength {
  int loops = 1;            // more times from the loop row after once through; -1 forever
  uint64_t fadeFrames = 0;  // the last frames of a song fade out linearly (not when forever)
};

// What the keys change; applied to every song as it is opened, so it carries over.
struct PlayTone {
  unsigned mute = 0;  // bit c silences channel c + 1
  bool boost = false;
  int preset = 1;
};

struct QueuedSong {
  size_t index = 0;            // place in the playlist
  std::vector<uint8_t> bytes;  // kept for exact seeks, which start from a fresh song
  quandor_song* song = nullptr;
  uint64_t length = 0;     // frames to play, QUANDOR_FOREVER
  uint64_t fade = 0;       // frames of fade at the end
  bool announced = false;  // main thread only: its start was reported
};

constexpr size_t kQueueSize = 3;    // prepared songs waiting behind the current one
constexpr size_t kRetiredSize = 8;  // played songs waiting for the main thread to close them

struct PlayStream {
  QueuedSong* current = nullptr;
  QueuedSong* queue[kQueueSize] = {};
  size_t queued = 0;
  QueuedSong* retired[kRetiredSize] = {};
  size_t retiredCount = 0;
  bool lastQueued = false;  // no song comes after the queue: the end is the end
  bool finished = false;    // the playlist has ended; only silence from now on
  int volumeDb = 0;         // output stage after the engine (device only)
};

// Opens a song of the playlist from its bytes with the length and tone. Null with error set
// when the song is refused.
QueuedSong* OpenQueuedSong(size_t index, std::vector<uint8_t> bytes, const PlayLength& length,
                           const PlayTone& tone, std::string& error);
void CloseQueuedSong(QueuedSong* song);

// Up to frames stereo frames into out. Returns the frames written: fewer only when the stream
// has finished, when the queue ran dry (the main thread has not prepared the next song yet), or
// when a retired slot is needed and all are taken.
size_t StreamRender(PlayStream* s, int16_t* out, size_t frames);

// The output stage: frames scaled by volumeDb in place, rounded and clipped; 0 dB changes
// nothing.
void ApplyVolume(int16_t* frames, size_t count, int volumeDb);

// Ends the current song now: the next queued one (if any) takes over.
void SkipCurrent(PlayStream* s);

}  // namespace quandor::tool
