// The portable mixer kernel: any CPU, and the yardstick of the wider ones' speed.
#include <cstring>

#include "synth/mixer_kernels.h"

namespace quandor {

namespace {
constexpr uint32_t kChunk = 256;

// One voice for the length of a call. The control fields are constant within a call: the tick
// runs only between calls.
struct Running {
  uint32_t phase, increment;
  uint32_t lastPos;  // wave position of the previous frame
  uint32_t active, pulseWidth;
  int32_t centred, coeff;  // centred: filterState - 128
  int32_t volume;
  uint32_t ls, rs;
  bool noise;
  const int32_t* shapedBase;
  const int32_t* shaped;  // the table of active

  void Load(const MixVoice& v, const int32_t* tables) {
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
  }
  void Store(MixVoice& v) const {
    v.phase = phase;
    v.lastPhaseByte = static_cast<uint8_t>(lastPos);
    v.activePulseWidth = static_cast<uint8_t>(active);
    v.filterState = static_cast<uint8_t>(centred + 128);
  }

  // How many of the next n frames play before the pending width takes over (n if none does).
  // The inner loops then need no wrap test: a width can only change at a frame found here.
  uint32_t FramesBeforeSwitch(uint32_t n) const {
    if (active == pulseWidth) return n;
    uint32_t p = phase, last = lastPos;
    for (uint32_t i = 0; i < n; ++i) {
      p += increment;
      const uint32_t pos = (p >> 16) & 0xFF;
      if (last > pos) return i;
      last = pos;
    }
    return n;
  }
  void Switch() {
    active = pulseWidth;
    shaped = shapedBase + 256 * active;
  }
  // After the inner loop has mixed n frames of this voice.
  void Advanced(uint32_t n) {
    if (n == 0) return;
    phase += n * increment;
    lastPos = (phase >> 16) & 0xFF;
  }
};

// A voice's state as plain locals of the inner loop, so that the compiler keeps it in
// registers: nothing in it can alias the sums being written.
template <bool Noise>
struct Lane {
  uint32_t cursor, step;                 // tone: phase << 8, the wave position in the top byte
  int32_t centred, coeff, keep, volume;  // keep: 256 - coeff
  uint32_t ls, rs;
  const int32_t* shaped;
  const int32_t* noiseRows;

  Lane(const Running& r, const int32_t* noise)
      : cursor(Noise ? r.phase : r.phase << 8),
        step(Noise ? r.increment : r.increment << 8),
        centred(r.centred),
        coeff(r.coeff),
        keep(256 - r.coeff),
        volume(r.volume),
        ls(r.ls),
        rs(r.rs),
        shaped(r.shaped),
        noiseRows(noise) {}

  // One frame: returns the voice's value before the pan shifts.
  inline int32_t Step() {
    cursor += step;
    const uint32_t row = Noise ? static_cast<uint32_t>(noiseRows[cursor >> 20]) : cursor >> 24;
    // centred + ((c * (s - centred)) >> 8) written as ((256 - c) * centred + c * s) >> 8 (the
    // same floor, centred being whole): the serial chain loses a subtraction.
    centred = (keep * centred + coeff * (shaped[row] >> 16)) >> 8;
    return volume * centred;
  }
};

// Two voices per loop so their filter chains, serial within a voice, overlap.
template <bool NoiseA, bool NoiseB>
void MixPair(Running& ra, Running& rb, const int32_t* noise, int32_t* __restrict left,
             int32_t* __restrict right, uint32_t n) {
  Lane<NoiseA> a(ra, noise);
  Lane<NoiseB> b(rb, noise);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t va = a.Step();
    const int32_t vb = b.Step();
    left[i] += (va >> a.ls) + (vb >> b.ls);
    right[i] += (va >> a.rs) + (vb >> b.rs);
  }
  ra.centred = a.centred;
  rb.centred = b.centred;
  ra.Advanced(n);
  rb.Advanced(n);
}

template <bool Noise>
void MixSingle(Running& ra, const int32_t* noise, int32_t* __restrict left,
               int32_t* __restrict right, uint32_t n) {
  Lane<Noise> a(ra, noise);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t va = a.Step();
    left[i] += va >> a.ls;
    right[i] += va >> a.rs;
  }
  ra.centred = a.centred;
  ra.Advanced(n);
}

void MixPairChunk(Running& a, Running& b, const int32_t* noise, int32_t* left, int32_t* right,
                  uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    const uint32_t untilA = a.FramesBeforeSwitch(n - done);
    const uint32_t untilB = b.FramesBeforeSwitch(n - done);
    const uint32_t len = untilA < untilB ? untilA : untilB;
    if (a.noise)
      b.noise ? MixPair<true, true>(a, b, noise, left + done, right + done, len)
              : MixPair<true, false>(a, b, noise, left + done, right + done, len);
    else
      b.noise ? MixPair<false, true>(a, b, noise, left + done, right + done, len)
              : MixPair<false, false>(a, b, noise, left + done, right + done, len);
    if (untilA == len && len < n - done) a.Switch();
    if (untilB == len && len < n - done) b.Switch();
    done += len;
  }
}

void MixSingleChunk(Running& a, const int32_t* noise, int32_t* left, int32_t* right, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    const uint32_t len = a.FramesBeforeSwitch(n - done);
    a.noise ? MixSingle<true>(a, noise, left + done, right + done, len)
            : MixSingle<false>(a, noise, left + done, right + done, len);
    if (len < n - done) a.Switch();
    done += len;
  }
}
}  // namespace

void MixKernelScalar(MixVoice* voices, int voiceCount, const int32_t* shaped, const uint8_t*,
                     const int32_t* noise, int16_t* frames, uint32_t count) {
  Running running[8];
  for (int v = 0; v < voiceCount; ++v) running[v].Load(voices[v], shaped);
  int32_t left[kChunk], right[kChunk];
  while (count > 0) {
    const uint32_t n = count < kChunk ? count : kChunk;
    std::memset(left, 0, sizeof(int32_t) * n);
    std::memset(right, 0, sizeof(int32_t) * n);
    int v = 0;
    for (; v + 1 < voiceCount; v += 2)
      MixPairChunk(running[v], running[v + 1], noise, left, right, n);
    if (v < voiceCount) MixSingleChunk(running[v], noise, left, right, n);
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
