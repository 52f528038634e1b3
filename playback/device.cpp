#include "playback/device.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "playback/callback.h"
#include "synth/tables.h"

namespace quandor {

namespace {

constexpr uint32_t kCallbackFrames = 2048;
constexpr int kBytesPerFrame = 4;
constexpr uint32_t kMaxDeviceFrames = 32768;  // 683 ms at 48000 frames per second

int DeviceBufferMs = kPrecalcDefaultMs;  // main thread; read by OpenPlayback

// What fills each 2048-frame block: the engine's callback, or the producer OpenPlaybackWith
// gives. Set by the main thread while the device is closed.
void (*Producer)(void*, Uint8*, int) = AudioCallback;

void Lock() {
  SDL_LockAudio();
}
void Unlock() {
  SDL_UnlockAudio();
}
void NoLock() {}

// SDL's callback for a device buffer of whole 2048-frame blocks: the engine's callback fills
// it one block at a time, exactly as if SDL had asked for each block on its own.
void DeviceCallback(void* userdata, Uint8* stream, int len) {
  const int block = static_cast<int>(kCallbackFrames) * kBytesPerFrame;
  while (len >= block) {
    Producer(userdata, stream, block);
    stream += block;
    len -= block;
  }
  if (len > 0) Producer(userdata, stream, len);  // only if SDL asks for an odd size
}

}  // namespace

bool ParsePrecalc(const char* text, int* ms) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < kPrecalcMinMs || value > kPrecalcMaxMs) return false;
  *ms = static_cast<int>(value);
  return true;
}

void SetDeviceBufferMs(int ms) {
  DeviceBufferMs = ms < kPrecalcMinMs ? kPrecalcMinMs : ms > kPrecalcMaxMs ? kPrecalcMaxMs : ms;
}

uint32_t DeviceBufferFrames() {
  const uint64_t rate = sampleRate ? sampleRate : 48000;
  const uint64_t wanted = (rate * static_cast<uint64_t>(DeviceBufferMs) + 999) / 1000;
  // SDL takes buffers of a power of two frames, counted in 16 bits.
  uint32_t frames = kCallbackFrames;
  while (frames < wanted && frames < kMaxDeviceFrames) frames *= 2;
  return frames;
}

static bool Open(void (*producer)(void*, Uint8*, int), void* userdata, uint16_t rate) {
  Producer = producer;
  SDL_AudioSpec desired{};
  desired.freq = rate;
  desired.format = AUDIO_S16LSB;
  desired.channels = 2;
  desired.samples = static_cast<Uint16>(DeviceBufferFrames());
  desired.callback = DeviceCallback;
  desired.userdata = userdata;
  // Beyond the largest buffer SDL takes, ask a PulseAudio server (through its client library)
  // to keep the rest, unless the user has set that request already.
  if (static_cast<uint64_t>(DeviceBufferMs) * (sampleRate ? sampleRate : 48000) >
      static_cast<uint64_t>(kMaxDeviceFrames) * 1000) {
    setenv("PULSE_LATENCY_MSEC", std::to_string(DeviceBufferMs).c_str(), 0);
  }
  if (SDL_OpenAudio(&desired, nullptr) < 0) return false;
  LockAudio = Lock;
  UnlockAudio = Unlock;
  return true;
}

bool OpenPlayback() {
  // The callback finds the engine through SDL's userdata, not through a global.
  return Open(AudioCallback, ProgramEngine(), sampleRate);
}

bool OpenPlaybackWith(void (*callback)(void*, unsigned char*, int), void* userdata) {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) return false;
  return Open(callback, userdata, 48000);  // the library renders at 48000 frames per second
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
