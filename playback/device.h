// Opens, starts and stops the sound device with the core's AudioCallback.
#pragma once
#include <cstdint>
#include <string>

namespace quandor {

// The device's buffering: QUANDOR_PRECALC milliseconds, within these bounds. SDL's buffer
// holds the smallest power of two of 2048-frame callbacks that covers it, at most 16 (683 ms);
// beyond that a PulseAudio server is asked to keep the whole latency. The default, 2 callbacks
// (85 ms), keeps a key press audible within about 150 ms while a loaded machine or a sound
// server still gets data in time.
constexpr int kPrecalcMinMs = 20;
constexpr int kPrecalcMaxMs = 2000;
constexpr int kPrecalcDefaultMs = 85;

// The milliseconds a QUANDOR_PRECALC value asks for; false (and *ms untouched) for anything
// but a whole number within the bounds.
bool ParsePrecalc(const char* text, int* ms);
// Sets the buffering of the next OpenPlayback (clamped to the bounds).
void SetDeviceBufferMs(int ms);
// Frames per SDL device buffer for the current setting: 2048 times a power of two.
uint32_t DeviceBufferFrames();

// sampleRate frames per second, signed 16-bit little-endian stereo, no obtained format. The
// device takes DeviceBufferFrames() per request; each request is filled by AudioCallback in
// 2048-frame calls, so the audio, the scope and CallbackFrames are those of 2048-frame
// callbacks. False when SDL could not open the device (SDL_GetError says why).
bool OpenPlayback();
void StartPlayback();
void StopPlayback();

// The same device for another producer of frames (quandor-tool play): callback fills each
// 2048-frame block for userdata, under the lock LockAudio/UnlockAudio take, at 48000 frames per
// second. Starts SDL's audio subsystem when it is not running. False when SDL could not open
// the device (SDL_GetError says why).
bool OpenPlaybackWith(void (*callback)(void*, unsigned char*, int), void* userdata);
// False once the device has stopped by itself (its driver failed) or is closed.
bool PlaybackRunning();
// Stops SDL's audio subsystem again (after StopPlayback).
void QuitPlaybackDevice();

}  // namespace quandor
