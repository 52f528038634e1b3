// The AVX2 mixer kernel: one 32-bit lane per voice, all voices advanced together frame by
// frame, the shaped samples gathered. Built with -mavx2 on its own; called only where the CPU
// has AVX2. Includes nothing that defines an inline function with external linkage (see
// mixer_kernels.h).
#include "synth/mixer_kernels.h"

#if defined(QUANDOR_MIXER_AVX2)
#include <immintrin.h>

namespace quandor {

namespace {

// The voices' state in lanes; lanes past the voice count stay silent (volume 0, no shift).
struct Lanes {
  __m256i phase;      // the phase << 8: the position on top
  __m256i increment;  // shifted like phase
  __m256i lastPos;
  __m256i activeOffset, pendingOffset;  // 256 x pulse width: the table in use, the one to come
  __m256i centred;                      // filterState - 128, sign-extended
  __m256i coefficients;  // 256 - c in the low 16 bits, c in the high ones (c = cutoff + 1)
  __m256i volume;        // upper 16 bits 0
  __m256i leftShift, rightShift, noiseMask;
};

// Eight frames' stereo sums from their lanes (l[f], r[f]: each voice's contribution to frame
// f), as 8 stereo frames of 16-bit samples. Every contribution fits 16 bits, so the pack does
// not saturate, and the 16-bit additions wrap as the output does.
inline __m256i SumFrames(const __m256i* l, const __m256i* r) {
  __m256i x[8];
  // Per 128-bit lane: voices 0-3 (4-7) left, then right.
  for (int f = 0; f < 8; ++f) x[f] = _mm256_packs_epi32(l[f], r[f]);
  const __m256i y0 = _mm256_hadd_epi16(x[0], x[1]), y1 = _mm256_hadd_epi16(x[2], x[3]);
  const __m256i y2 = _mm256_hadd_epi16(x[4], x[5]), y3 = _mm256_hadd_epi16(x[6], x[7]);
  // Frames 0-3 as (left, right) pairs, voices 0-3 in the low lane and 4-7 in the high one.
  const __m256i z0 = _mm256_hadd_epi16(y0, y1), z1 = _mm256_hadd_epi16(y2, y3);
  return _mm256_add_epi16(_mm256_permute2x128_si256(z0, z1, 0x20),
                          _mm256_permute2x128_si256(z0, z1, 0x31));
}

// One frame of every voice: the voices' values after the pan shifts, in left and right. With
// noise, rows holds the frame's noise positions (for the noise lanes).
template <bool AnyNoise>
inline void Frame(Lanes& s, const int32_t* shaped, const uint32_t* rows, __m256i& left,
                  __m256i& right) {
  s.phase = _mm256_add_epi32(s.phase, s.increment);
  const __m256i pos = _mm256_srli_epi32(s.phase, 24);
  // The position went down: a new cycle, which takes up the requested width.
  s.activeOffset =
      _mm256_blendv_epi8(s.activeOffset, s.pendingOffset, _mm256_cmpgt_epi32(s.lastPos, pos));
  s.lastPos = pos;
  __m256i row = pos;
  if (AnyNoise)
    row = _mm256_blendv_epi8(
        row, _mm256_maskload_epi32(reinterpret_cast<const int*>(rows), s.noiseMask), s.noiseMask);
  // (sample - 128) in the upper 16 bits, the low ones 0.
  const __m256i sample = _mm256_i32gather_epi32(reinterpret_cast<const int*>(shaped),
                                                _mm256_add_epi32(s.activeOffset, row), 4);
  // fs + floor(c * (sample - fs) / 256) = ((256 - c) * fs + c * sample) >> 8, and the same with
  // both centred on 0: one 16-bit multiply-add of (fs, sample) by (256 - c, c), an arithmetic
  // shift, and the result sign-extended again.
  const __m256i pair = _mm256_blend_epi16(s.centred, sample, 0xAA);
  s.centred = _mm256_srai_epi32(_mm256_madd_epi16(pair, s.coefficients), 8);
  // volume x (fs - 128): the volume's upper half is 0, so the sign-extension adds nothing.
  const __m256i value = _mm256_madd_epi16(s.centred, s.volume);
  left = _mm256_srav_epi32(value, s.leftShift);
  right = _mm256_srav_epi32(value, s.rightShift);
}

// Eight frames, stored as 8 stereo 32-bit words (left's low 16 bits, then right's: sums wrap).
template <bool AnyNoise>
inline __m256i Block(Lanes& s, const int32_t* shaped, const uint32_t* rows) {
  __m256i l0, l1, l2, l3, l4, l5, l6, l7, r0, r1, r2, r3, r4, r5, r6, r7;
  Frame<AnyNoise>(s, shaped, rows + 0, l0, r0);
  Frame<AnyNoise>(s, shaped, rows + 8, l1, r1);
  Frame<AnyNoise>(s, shaped, rows + 16, l2, r2);
  Frame<AnyNoise>(s, shaped, rows + 24, l3, r3);
  Frame<AnyNoise>(s, shaped, rows + 32, l4, r4);
  Frame<AnyNoise>(s, shaped, rows + 40, l5, r5);
  Frame<AnyNoise>(s, shaped, rows + 48, l6, r6);
  Frame<AnyNoise>(s, shaped, rows + 56, l7, r7);
  const __m256i l[8] = {l0, l1, l2, l3, l4, l5, l6, l7};
  const __m256i r[8] = {r0, r1, r2, r3, r4, r5, r6, r7};
  return SumFrames(l, r);
}

constexpr uint32_t kChunk = 256;

// Frames in chunks; with noise, the noise lanes' positions of a chunk are looked up first, one
// voice at a time, from a plain copy of their phases.
template <bool AnyNoise>
void MixAll(Lanes& s, const int32_t* shaped, const int32_t* noise, MixVoice* voices, int voiceCount,
            int16_t* frames, uint32_t count) {
  // Only the noise lanes are written, and read (a masked load).
  alignas(32) uint32_t rows[AnyNoise ? kChunk * 8 : 8];
  while (count > 0) {
    uint32_t n = count < kChunk ? count : kChunk;
    if (AnyNoise) {
      for (int v = 0; v < voiceCount; ++v) {
        if (!voices[v].noise) continue;
        // The voice's phase field runs ahead of the lanes by at most this chunk; it ends right.
        uint32_t phase = voices[v].phase;
        const uint32_t increment = voices[v].increment;
        for (uint32_t f = 0; f < n; ++f) {
          phase += increment;
          rows[8 * f + v] = static_cast<uint32_t>(noise[phase >> 20]);
        }
        voices[v].phase = phase;
      }
    }
    const uint32_t* frameRows = rows;
    count -= n;
    for (; n >= 8; n -= 8, frames += 16, frameRows += AnyNoise ? 64 : 0)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(frames),
                          Block<AnyNoise>(s, shaped, frameRows));
    // The last frames one at a time, summed lane by lane.
    for (; n > 0; --n, frames += 2, frameRows += AnyNoise ? 8 : 0) {
      alignas(32) int32_t left[8], right[8];
      __m256i l, r;
      Frame<AnyNoise>(s, shaped, frameRows, l, r);
      _mm256_store_si256(reinterpret_cast<__m256i*>(left), l);
      _mm256_store_si256(reinterpret_cast<__m256i*>(right), r);
      uint32_t sumLeft = 0, sumRight = 0;
      for (int v = 0; v < 8; ++v) {
        sumLeft += static_cast<uint32_t>(left[v]);
        sumRight += static_cast<uint32_t>(right[v]);
      }
      frames[0] = static_cast<int16_t>(static_cast<uint16_t>(sumLeft));
      frames[1] = static_cast<int16_t>(static_cast<uint16_t>(sumRight));
    }
  }
}

}  // namespace

void MixKernelAvx2(MixVoice* voices, int voiceCount, const int32_t* shaped,
                   const uint8_t* shapedBytes, const int32_t* noise, int16_t* frames,
                   uint32_t count) {
  // One or two voices leave most lanes idle: the plain kernel is faster there.
  if (voiceCount <= 2)
    return MixKernelScalar(voices, voiceCount, shaped, shapedBytes, noise, frames, count);
  // The lanes keep the phase shifted left by 8, which puts the position in the top byte; the
  // phase itself is found at the end by one multiplication.
  alignas(32) uint32_t phase[8] = {}, increment[8] = {}, lastPos[8] = {}, active[8] = {},
                       pending[8] = {}, centred[8] = {}, coefficients[8] = {}, volume[8] = {},
                       leftShift[8] = {}, rightShift[8] = {}, noiseMask[8] = {};
  uint32_t endPhase[8];
  bool anyNoise = false;
  for (int v = 0; v < voiceCount; ++v) {
    const MixVoice& voice = voices[v];
    phase[v] = voice.phase << 8;
    increment[v] = voice.increment << 8;
    endPhase[v] = voice.phase + count * voice.increment;
    lastPos[v] = voice.lastPhaseByte;
    active[v] = 256u * voice.activePulseWidth;
    pending[v] = 256u * voice.pulseWidth;
    centred[v] = static_cast<uint32_t>(voice.filterState - 128);
    const uint32_t c = voice.cutoff + 1u;
    coefficients[v] = (256u - c) | c << 16;
    volume[v] = voice.volume;
    leftShift[v] = voice.leftShift;
    rightShift[v] = voice.rightShift;
    noiseMask[v] = voice.noise ? ~0u : 0u;
    anyNoise = anyNoise || voice.noise;
  }
  auto load = [](const uint32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  };
  Lanes s{load(phase),     load(increment),  load(lastPos),      load(active),
          load(pending),   load(centred),    load(coefficients), load(volume),
          load(leftShift), load(rightShift), load(noiseMask)};
  if (anyNoise)
    MixAll<true>(s, shaped, noise, voices, voiceCount, frames, count);
  else
    MixAll<false>(s, shaped, noise, voices, voiceCount, frames, count);
  auto store = [](uint32_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); };
  store(lastPos, s.lastPos);
  store(active, s.activeOffset);
  store(centred, s.centred);
  for (int v = 0; v < voiceCount; ++v) {
    voices[v].phase = endPhase[v];
    voices[v].lastPhaseByte = static_cast<uint8_t>(lastPos[v]);
    voices[v].activePulseWidth = static_cast<uint8_t>(active[v] >> 8);
    voices[v].filterState = static_cast<uint8_t>(centred[v] + 128);
  }
}

}  // namespace quandor

#endif  // QUANDOR_MIXER_AVX2
