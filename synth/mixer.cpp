#include "synth/mixer.h"

#include <cstdlib>
#include <cstring>

#include "synth/mixer_kernels.h"
#include "synth/tables.h"
#include "synth/wavetable.h"

namespace quandor {

namespace {
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

inline int32_t ArithmeticShift(int32_t v, uint8_t shift) {
  // A shift of 16 (silence) must give 0 or -1, like any arithmetic shift of a 16-bit range value.
  return v >> shift;
}
}  // namespace

void ResetVoices(Synth* synth) {
  for (Voice& v : synth->Voices) {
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
  synth->shaped.valid = false;
}

void MixFramesReference(Synth* synth, int16_t* frames, uint32_t count) {
  const SynthTables& tables = Tables();
  for (uint32_t f = 0; f < count; ++f) {
    int32_t left = 0, right = 0;
    for (int v = 0; v <= synth->lastVoice; ++v) {
      Voice& voice = synth->Voices[v];
      voice.phase += voice.increment;
      uint8_t pos = static_cast<uint8_t>(voice.phase >> 16);
      if (voice.lastPhaseByte > pos) voice.activePulseWidth = voice.pulseWidth.load(kRelaxed);
      voice.lastPhaseByte = pos;
      uint8_t row = voice.noise ? tables.NoiseTable[voice.phase >> 20] : pos;
      int32_t sample =
          synth->timbre.Wavetable[tables.ShapeTable[row][voice.activePulseWidth]].load(kRelaxed);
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
void BuildShaped(Synth* synth, uint8_t width) {
  ShapedCache& cache = synth->shaped;
  const SynthTables& tables = Tables();
  int32_t* table = cache.tables + 256 * width;
  uint8_t* bytes = cache.bytes + 256 * width;
  for (int j = 0; j < 256; ++j) {
    bytes[j] = synth->timbre.Wavetable[tables.ShapeTable[j][width]].load(kRelaxed);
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

void MixFramesWith(Synth* synth, MixKernel kernel, int16_t* frames, uint32_t count) {
  ShapedCache& cache = synth->shaped;
  // A rebuilt wavetable makes every shaped table stale. A rebuild still in progress bumps the
  // generation when it ends, so tables made from its half-written bytes live one call at most,
  // as the unlocked sharing allows.
  const uint32_t generation = synth->timbre.WavetableGeneration.load(std::memory_order_acquire);
  if (!cache.valid || cache.generation != generation) {
    std::memset(cache.built, 0, sizeof cache.built);
    cache.generation = generation;
    cache.valid = true;
  }
  const int voices = synth->lastVoice + 1;
  MixVoice mix[8];
  for (int v = 0; v < voices; ++v) {
    const Voice& voice = synth->Voices[v];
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
    if (!cache.built[mix[v].activePulseWidth]) BuildShaped(synth, mix[v].activePulseWidth);
    if (!cache.built[mix[v].pulseWidth]) BuildShaped(synth, mix[v].pulseWidth);
  }
  kernel(mix, voices, cache.tables, cache.bytes, Tables().NoiseRows, frames, count);
  for (int v = 0; v < voices; ++v) {
    Voice& voice = synth->Voices[v];
    voice.phase = mix[v].phase;
    voice.lastPhaseByte = mix[v].lastPhaseByte;
    voice.activePulseWidth = mix[v].activePulseWidth;
    voice.filterState = mix[v].filterState;
  }
}

void MixFrames(Synth* synth, int16_t* frames, uint32_t count) {
  // A caller from another file's static initialiser could come before the choice is made.
  MixFramesWith(synth, chosenPath.kernel ? chosenPath.kernel : MixKernelScalar, frames, count);
}

}  // namespace quandor
