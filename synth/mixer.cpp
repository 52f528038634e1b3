#include "synth/mixer.h"

#include <cstdlib>
#include <cstring>

#include "synth/mixer_kernels.h"
#include "synth/tables.h"
#include "synth/wavetable.h"

namespace quandor {

Voice Voices[8];
uint8_t lastVoice = 0;

namespace {
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

inline int32_t ArithmeticShift(int32_t v, uint8_t shift) {
  // A shift of 16 (silence) must give 0 or -1, like any arithmetic shift of a 16-bit range value.
  return v >> shift;
}
}  // namespace

void ResetVoices() {
  for (Voice& v : Voices) {
    v.increment = 0;
    v.pulseWidth.store(0, kRelaxed);
    v.volume.store(0, kRelaxed);
    v.cutoff.store(0, kRelaxed);
    v.noise = 0;
    v.filterState = 0;
    v.leftShift = 0;
    v.rightShift = 0;
    v.activePulseWidth = 0;
    v.lastPhaseByte = 0;
    v.phase = 0;
  }
}

void MixFramesReference(int16_t* frames, uint32_t count) {
  for (uint32_t f = 0; f < count; ++f) {
    int32_t left = 0, right = 0;
    for (int v = 0; v <= lastVoice; ++v) {
      Voice& voice = Voices[v];
      voice.phase += voice.increment;
      uint8_t pos = static_cast<uint8_t>(voice.phase >> 16);
      if (voice.lastPhaseByte > pos) voice.activePulseWidth = voice.pulseWidth.load(kRelaxed);
      voice.lastPhaseByte = pos;
      uint8_t row = voice.noise ? NoiseTable[voice.phase >> 20] : pos;
      int32_t sample = Wavetable[ShapeTable[row][voice.activePulseWidth]].load(kRelaxed);
      int32_t fs = voice.filterState;
      int32_t step = (voice.cutoff.load(kRelaxed) + 1) * (sample - fs);
      voice.filterState = static_cast<uint8_t>(fs + (step >> 8));  // >> floors: arithmetic shift
      int32_t value = voice.volume.load(kRelaxed) * (voice.filterState - 128);
      left += ArithmeticShift(value, voice.leftShift);
      right += ArithmeticShift(value, voice.rightShift);
    }
    frames[2 * f] = static_cast<int16_t>(static_cast<uint16_t>(left));
    frames[2 * f + 1] = static_cast<int16_t>(static_cast<uint16_t>(right));
  }
}

namespace {
// The shaped tables of the process's one engine (audio thread, or the offline renderer; one
// caller at a time).
ShapedCache shapedCache;

void BuildShaped(ShapedCache& cache, uint8_t width) {
  int32_t* table = cache.tables + 256 * width;
  uint8_t* bytes = cache.bytes + 256 * width;
  for (int j = 0; j < 256; ++j) {
    bytes[j] = Wavetable[ShapeTable[j][width]].load(kRelaxed);
    table[j] = (bytes[j] - 128) * 65536;
  }
  cache.built[width] = true;
}

MixPath FindPath() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // this runs before main, maybe before the library's own initialiser
#endif
  int count = 0;
  const MixPath* paths = SupportedMixPaths(&count);
  if (const char* forced = std::getenv("QUANDOR_MIXER"))
    for (int i = 0; i < count; ++i)
      if (std::strcmp(forced, paths[i].name) == 0) return paths[i];
  return paths[count - 1];  // the widest
}

// Chosen before main, so the audio thread never waits on a first-use guard.
const MixPath chosenPath = FindPath();
}  // namespace

const MixPath* SupportedMixPaths(int* count) {
  struct List {
    MixPath paths[3];
    int count;
  };
  // Asked once; the first call comes from the choice made before main.
  static const List list = [] {
    List l{};
    l.paths[l.count++] = {"scalar", MixKernelScalar};
#if defined(QUANDOR_MIXER_AVX2)
    if (__builtin_cpu_supports("avx2")) l.paths[l.count++] = {"avx2", MixKernelAvx2};
#endif
#if defined(QUANDOR_MIXER_AVX512)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
      l.paths[l.count++] = {"avx512", MixKernelAvx512};
#endif
    return l;
  }();
  *count = list.count;
  return list.paths;
}

const MixPath& ChosenMixPath() {
  return chosenPath;
}

void MixFramesWith(MixKernel kernel, int16_t* frames, uint32_t count) {
  // A rebuilt wavetable makes every shaped table stale. A rebuild still in progress bumps the
  // generation when it ends, so tables made from its half-written bytes live one call at most,
  // as the unlocked sharing allows.
  const uint32_t generation = WavetableGeneration.load(std::memory_order_acquire);
  if (!shapedCache.valid || shapedCache.generation != generation) {
    std::memset(shapedCache.built, 0, sizeof shapedCache.built);
    shapedCache.generation = generation;
    shapedCache.valid = true;
  }
  const int voices = lastVoice + 1;
  MixVoice mix[8];
  for (int v = 0; v < voices; ++v) {
    const Voice& voice = Voices[v];
    mix[v] = {voice.phase,
              voice.increment,
              voice.pulseWidth.load(kRelaxed),
              voice.volume.load(kRelaxed),
              voice.cutoff.load(kRelaxed),
              voice.noise,
              voice.filterState,
              voice.leftShift,
              voice.rightShift,
              voice.activePulseWidth,
              voice.lastPhaseByte};
    if (!shapedCache.built[mix[v].activePulseWidth])
      BuildShaped(shapedCache, mix[v].activePulseWidth);
    if (!shapedCache.built[mix[v].pulseWidth]) BuildShaped(shapedCache, mix[v].pulseWidth);
  }
  kernel(mix, voices, shapedCache.tables, shapedCache.bytes, NoiseRows, frames, count);
  for (int v = 0; v < voices; ++v) {
    Voice& voice = Voices[v];
    voice.phase = mix[v].phase;
    voice.lastPhaseByte = mix[v].lastPhaseByte;
    voice.activePulseWidth = mix[v].activePulseWidth;
    voice.filterState = mix[v].filterState;
  }
}

void MixFrames(int16_t* frames, uint32_t count) {
  // A caller from another file's static initialiser could come before the choice is made.
  MixFramesWith(chosenPath.kernel ? chosenPath.kernel : MixKernelScalar, frames, count);
}

}  // namespace quandor
