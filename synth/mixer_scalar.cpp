// The portable mixer kernel: any CPU, and the yardstick of the wider ones' speed.
#include <cstring>

#include "synth/mixer_kernels.h"

namespace quandor {

namespace {
constexpr uint32_t kChunk = 256;

// One voice's fields in locals for the length of a call. The control fields are constant
// within a call: the tick runs only between calls.
struct Running {
  uint32_t phase, increment;
  uint32_t lastPos, active, pulseWidth;
  int32_t centred, coeff, volume;  // centred: filterState - 128
  uint32_t ls, rs;
  bool noise;
  const int32_t* shapedBase;
  const int32_t* shaped;
  const int32_t* noiseTable;

  void Load(const MixVoice& v, const int32_t* tables, const int32_t* noiseRows) {
    phase = v.phase;
    increment = v.increment;
    lastPos = v.lastPhaseByte;
    active = v.activePulseWidth;
    pulseWidth = v.pulseWidth;
    centred = v.filterState - 128;
    coeff = v.cutoff + 1;
    volume = v.volume;
    ls = v.leftShift;
    rs = v.rightShift;
    noise = v.noise != 0;
    shapedBase = tables;
    shaped = tables + 256 * active;
    noiseTable = noiseRows;
  }
  void Store(MixVoice& v) const {
    v.phase = phase;
    v.lastPhaseByte = static_cast<uint8_t>(lastPos);
    v.activePulseWidth = static_cast<uint8_t>(active);
    v.filterState = static_cast<uint8_t>(centred + 128);
  }
  // One frame: returns the voice's value before the pan shifts.
  template <bool Noise>
  inline int32_t Step() {
    phase += increment;
    const uint32_t pos = (phase >> 16) & 0xFF;
    if (lastPos > pos) [[unlikely]] {
      active = pulseWidth;
      shaped = shapedBase + 256 * active;
    }
    lastPos = pos;
    const uint32_t row = Noise ? noiseTable[phase >> 20] : pos;
    // sample - filterState is the same difference with both centred on 0.
    centred += (coeff * ((shaped[row] >> 16) - centred)) >> 8;  // >> floors: arithmetic shift
    return volume * centred;
  }
};

// Two voices per loop so their filter chains, serial within a voice, overlap.
template <bool NoiseA, bool NoiseB>
void MixPair(Running& a, Running& b, int32_t* left, int32_t* right, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t va = a.Step<NoiseA>();
    const int32_t vb = b.Step<NoiseB>();
    left[i] += (va >> a.ls) + (vb >> b.ls);
    right[i] += (va >> a.rs) + (vb >> b.rs);
  }
}

template <bool Noise>
void MixSingle(Running& a, int32_t* left, int32_t* right, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t va = a.Step<Noise>();
    left[i] += va >> a.ls;
    right[i] += va >> a.rs;
  }
}
}  // namespace

void MixKernelScalar(MixVoice* voices, int voiceCount, const int32_t* shaped, const uint8_t*,
                     const int32_t* noise, int16_t* frames, uint32_t count) {
  Running running[8];
  for (int v = 0; v < voiceCount; ++v) running[v].Load(voices[v], shaped, noise);
  int32_t left[kChunk], right[kChunk];
  while (count > 0) {
    const uint32_t n = count < kChunk ? count : kChunk;
    std::memset(left, 0, sizeof(int32_t) * n);
    std::memset(right, 0, sizeof(int32_t) * n);
    int v = 0;
    for (; v + 1 < voiceCount; v += 2) {
      Running& a = running[v];
      Running& b = running[v + 1];
      if (a.noise)
        b.noise ? MixPair<true, true>(a, b, left, right, n)
                : MixPair<true, false>(a, b, left, right, n);
      else
        b.noise ? MixPair<false, true>(a, b, left, right, n)
                : MixPair<false, false>(a, b, left, right, n);
    }
    if (v < voiceCount)
      running[v].noise ? MixSingle<true>(running[v], left, right, n)
                       : MixSingle<false>(running[v], left, right, n);
    for (uint32_t i = 0; i < n; ++i) {
      // Sums wrap to 16 bits, never saturate.
      frames[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(left[i]));
      frames[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(right[i]));
    }
    frames += 2 * n;
    count -= n;
  }
  for (int v = 0; v < voiceCount; ++v) running[v].Store(voices[v]);
}

}  // namespace quandor
