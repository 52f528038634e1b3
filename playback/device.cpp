#include "playback/device.h"

#include <SDL.h>

#include "playback/callback.h"
#include "synth/tables.h"

namespace quandor {

namespace {
void Lock() {
  SDL_LockAudio();
}
void Unlock() {
  SDL_UnlockAudio();
}
void NoLock() {}
}  // namespace

bool OpenPlayback() {
  SDL_AudioSpec desired{};
  desired.freq = sampleRate;
  desired.format = AUDIO_S16LSB;
  desired.channels = 2;
  desired.samples = 2048;
  desired.callback = AudioCallback;
  desired.userdata = ProgramEngine();  // the callback plays the program's one engine
  if (SDL_OpenAudio(&desired, nullptr) < 0) return false;
  LockAudio = Lock;
  UnlockAudio = Unlock;
  return true;
}

bool OpenPlaybackWith(void (*callback)(void*, unsigned char*, int), void* userdata) {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) return false;
  SDL_AudioSpec desired{};
  desired.freq = 48000;  // the library renders at 48000 whatever the program engine uses
  desired.format = AUDIO_S16LSB;
  desired.channels = 2;
  desired.samples = 2048;
  desired.callback = callback;
  desired.userdata = userdata;
  if (SDL_OpenAudio(&desired, nullptr) < 0) return false;
  LockAudio = Lock;
  UnlockAudio = Unlock;
  return true;
}

bool PlaybackRunning() {
  return SDL_GetAudioStatus() != SDL_AUDIO_STOPPED;
}

void QuitPlaybackDevice() {
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void StartPlayback() {
  SDL_PauseAudio(0);
}

void StopPlayback() {
  SDL_CloseAudio();
  LockAudio = NoLock;
  UnlockAudio = NoLock;
}

}  // namespace quandor
