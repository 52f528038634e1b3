// Offline rendering: the frames the player's audio callback produces for a song played first
// after start-up. Each render owns its song and engine (a library song), so renders on
// different threads share nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quandor/quandor.h"

namespace quandor::tool {

struct RenderSettings {
  bool mute[8] = {};  // channels (0-based) whose voices are silenced from the first tick
  bool boost = false;
  int preset = 1;  // harmonic preset 1..3 loaded before the first frame
};

constexpr uint32_t kRenderSampleRate = 48000;
constexpr uint32_t kCallbackFrames = 2048;  // frames per device callback (8192 bytes)

struct SongCloser {
  void operator()(quandor_song* song) const { quandor_close(song); }
};
using RenderSong = std::unique_ptr<quandor_song, SongCloser>;

// Opens bytes as a song at its start in the program-start state with settings applied. It
// renders on past its end (through its loop), as the player does. Null when the song is
// refused; error then holds the loader's one-line reason.
RenderSong OpenRender(const std::vector<uint8_t>& bytes, const RenderSettings& settings,
                      std::string& error);

// Frames of song played once through and then on through loops returns to its loop row.
uint64_t SongFrames(const quandor_song* song, uint32_t loops);

// Renders the next frames of song in buffers of kCallbackFrames (the last one shorter) and
// hands each buffer (interleaved left/right samples) to sink; sink returns false to stop.
// Returns false when sink stopped it.
bool RenderFrames(quandor_song* song, uint64_t frames,
                  const std::function<bool(const int16_t*, uint32_t)>& sink);

// The same figures for the program's loaded song (LoadSongFile), for commands that read the
// song's file rather than render it.
uint32_t TickFrames();
uint64_t SongFrames(uint32_t loops);

// Fades the last fadeFrames of a render of total frames linearly to silence; buffer holds
// count frames starting at frame first.
void ApplyFade(int16_t* buffer, uint32_t count, uint64_t first, uint64_t total,
               uint64_t fadeFrames);

}  // namespace quandor::tool
