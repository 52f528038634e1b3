// The body of the audio callback and the transport operations. Device-free: the SDL side
// (playback/device) only opens, starts and closes the device and passes AudioCallback to it;
// the offline renderer and the library call RunCallback directly.
#pragma once
#include <atomic>
#include <cstdint>

#include "playback/engine.h"

namespace quandor {

// frames stereo frames (at most 65536) into out, ticking every FramesPerTick frames; the
// left samples go to the engine's ScopeBuffer.
void RunCallback(Engine* engine, int16_t* out, uint32_t frames);

// The transport operations. The caller makes each one indivisible with respect to the tick
// (the player holds SDL's audio lock around it).
void RestartSong(Engine* engine);
void SeekForward(Engine* engine);
void SeekBack(Engine* engine);

// Program-start values of the callback's state (countdown, scope, frame count).
void ResetCallbackState(Engine* engine);

// ---- The program's one engine (player, tool, tests), defined with it ----
extern uint16_t& TickCountdown;
extern std::atomic<int16_t> (&ScopeBuffer)[65536];
extern std::atomic<uint32_t>& CallbackFrames;

// SDL's audio callback: len div 4 stereo frames into stream for the engine userdata points
// to (the program's engine when it is NULL).
void AudioCallback(void* userdata, uint8_t* stream, int len);

// The transport of the program's engine, under the lock the device module installs.
void RestartSong();
void SeekForward();
void SeekBack();

// The lock the transport takes; the device module points these at SDL_LockAudio and
// SDL_UnlockAudio. Without a device they do nothing.
extern void (*LockAudio)();
extern void (*UnlockAudio)();

void ResetCallbackState();

// Program-start state of the program's engine: voices, sequencer, callback (not the tables,
// the harmonic levels or the wavetable).
void ResetEngine();

// The state the player is in before its first song: tables built at 48000 frames per second,
// preset 1 over the sine sources in the wavetable, bank 0 selected, and ResetEngine. The
// offline renderer starts from here, so its output is what the device gets for a first song.
void ResetToStartupState();

// The program's engine, for the device module's userdata.
Engine* ProgramEngine();

}  // namespace quandor
