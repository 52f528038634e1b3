// Opens, starts and stops the sound device with the core's AudioCallback.
#pragma once

namespace quandor {

// sampleRate frames per second, signed 16-bit little-endian stereo, 2048 frames per callback,
// no obtained format. False when SDL could not open the device (SDL_GetError says why).
bool OpenPlayback();
void StartPlayback();
void StopPlayback();

// The same device for another producer of frames (quandor-tool play): callback fills len bytes
// for userdata, under the lock LockAudio/UnlockAudio take. Starts SDL's audio subsystem when it
// is not running. False when SDL could not open the device (SDL_GetError says why).
bool OpenPlaybackWith(void (*callback)(void*, unsigned char*, int), void* userdata);
// False once the device has stopped by itself (its driver failed) or is closed.
bool PlaybackRunning();
// Stops SDL's audio subsystem again (after StopPlayback).
void QuitPlaybackDevice();

}  // namespace quandor
