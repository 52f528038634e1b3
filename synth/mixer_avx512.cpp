// The AVX-512 mixer kernel (F, BW, VL, VBMI). The samples of each voice come 64 frames at a
// time from byte permutes over its shaped table (no gathers); then all voices are filtered,
// scaled and summed frame by frame, one 32-bit lane per voice, as in the AVX2 kernel. Built with
// its own flags; called only where the CPU has these extensions. Includes nothing that defines
// an inline function with external linkage (see mixer_kernels.h).
#include "synth/mixer_kernels.h"

#if defined(QUANDOR_MIXER_AVX512)
#include <immintrin.h>

namespace quandor {

namespace {

constexpr int kBlock = 64;

// A shaped table as 256 unsigned samples in four registers.
struct ByteTable {
  __m512i part[4];
};

ByteTable Load(const uint8_t* table) {
  ByteTable t;
  for (int i = 0; i < 4; ++i) t.part[i] = _mm512_load_si512(table + 64 * i);
  return t;
}

inline __m512i Lookup(const ByteTable& t, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(t.part[0], index, t.part[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.part[2], index, t.part[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// One voice through a block of n (1..64) frames up to its samples: phase, position, the
// pulse-width switch at the first cycle start, the table look-up.
struct VoiceRun {
  uint32_t phase, increment;
  uint8_t lastPos;
  bool switched;  // the pending width is active (a cycle has started during this call)
  bool noise;
  ByteTable active, pending;
  __m512i steps;  // increment x (1..16)

  __m512i Samples(uint32_t n, const int32_t* noiseRows, uint8_t* rowScratch) {
    const __m512i step16 = _mm512_set1_epi32(static_cast<int>(16u * increment));
    __m512i p = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(phase)), steps);
    __m128i q[4];
    for (int i = 0; i < 4; ++i) {
      q[i] = _mm512_cvtepi32_epi8(_mm512_srli_epi32(p, 16));
      p = _mm512_add_epi32(p, step16);
    }
    const __m512i pos = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(q[0]), q[1], 1)),
        _mm256_inserti128_si256(_mm256_castsi128_si256(q[2]), q[3], 1), 1);
    const __mmask64 valid = n == 64 ? ~0ull : (1ull << n) - 1;
    __m512i row = pos;
    if (noise) {
      uint32_t ph = phase;
      for (uint32_t f = 0; f < n; ++f) {
        ph += increment;
        rowScratch[f] = static_cast<uint8_t>(noiseRows[ph >> 20]);
      }
      row = _mm512_loadu_si512(rowScratch);
    }
    __m512i samples;
    if (switched) {
      samples = Lookup(pending, row);
    } else {
      // Frame f's previous position is frame f - 1's; frame 0's is lastPos.
      const __m512i previous = _mm512_mask_set1_epi8(
          _mm512_permutexvar_epi8(
              _mm512_sub_epi8(
                  _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                                  47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32,
                                  31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                  15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                  _mm512_set1_epi8(1)),
              pos),
          1, static_cast<char>(lastPos));
      const __mmask64 wraps = _mm512_cmplt_epu8_mask(pos, previous) & valid;
      samples = Lookup(active, row);
      if (wraps) {
        const __mmask64 after = ~0ull << __builtin_ctzll(wraps);
        samples = _mm512_mask_blend_epi8(after, samples, Lookup(pending, row));
        switched = true;
      }
    }
    alignas(64) uint8_t posBytes[64];
    _mm512_store_si512(posBytes, pos);
    lastPos = posBytes[n - 1];
    phase += n * increment;
    return samples;
  }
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

// The filter, volume and pan stage; lanes are voices.
struct Lanes {
  __m256i filter;        // filterState, upper 24 bits 0
  __m256i coefficients;  // 256 - c in the low 16 bits, c in the high ones (c = cutoff + 1)
  __m256i volume;        // upper 16 bits 0
  __m256i offset;        // 128 x volume
  __m256i leftShift, rightShift;

  // sampleBytes holds the frame's 8 samples somewhere; spread picks them into byte 2 of each lane.
  inline void Frame(__m256i sampleBytes, __m256i spread, __m256i& left, __m256i& right) {
    // (fs, sample) as two 16-bit halves: the sample's byte merged into the filter lane.
    const __m256i pair = _mm256_mask_permutexvar_epi8(filter, 0x44444444, spread, sampleBytes);
    // fs + floor(c * (sample - fs) / 256) = ((256 - c) * fs + c * sample) >> 8, at most 65280.
    filter = _mm256_srli_epi32(_mm256_madd_epi16(pair, coefficients), 8);
    const __m256i value = _mm256_sub_epi32(_mm256_madd_epi16(filter, volume), offset);
    left = _mm256_srav_epi32(value, leftShift);
    right = _mm256_srav_epi32(value, rightShift);
  }
};

// Byte indices that put byte (base + v) into byte 2 of lane v.
inline __m256i Spread(int base) {
  alignas(32) uint8_t idx[32] = {};
  for (int v = 0; v < 8; ++v) idx[4 * v + 2] = static_cast<uint8_t>(base + v);
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(idx));
}

}  // namespace

void MixKernelAvx512(MixVoice* voices, int voiceCount, const int32_t* shaped,
                     const uint8_t* shapedBytes, const int32_t* noise, int16_t* frames,
                     uint32_t count) {
  // One or two voices leave most lanes idle: the plain kernel is faster there.
  if (voiceCount <= 2)
    return MixKernelScalar(voices, voiceCount, shaped, shapedBytes, noise, frames, count);
  VoiceRun runs[8];
  alignas(32) uint32_t filter[8] = {}, coefficients[8] = {}, volume[8] = {}, offset[8] = {},
                       leftShift[8] = {}, rightShift[8] = {};
  const __m512i oneToSixteen =
      _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  for (int v = 0; v < voiceCount; ++v) {
    const MixVoice& voice = voices[v];
    VoiceRun& run = runs[v];
    run.phase = voice.phase;
    run.increment = voice.increment;
    run.lastPos = voice.lastPhaseByte;
    run.switched = voice.activePulseWidth == voice.pulseWidth;
    run.noise = voice.noise != 0;
    run.pending = Load(shapedBytes + 256 * voice.pulseWidth);
    if (!run.switched) run.active = Load(shapedBytes + 256 * voice.activePulseWidth);
    run.steps =
        _mm512_mullo_epi32(_mm512_set1_epi32(static_cast<int>(voice.increment)), oneToSixteen);
    filter[v] = voice.filterState;
    const uint32_t c = voice.cutoff + 1u;
    coefficients[v] = (256u - c) | c << 16;
    volume[v] = voice.volume;
    offset[v] = 128u * voice.volume;
    leftShift[v] = voice.leftShift;
    rightShift[v] = voice.rightShift;
  }
  auto load = [](const uint32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  };
  Lanes s{load(filter), load(coefficients), load(volume),
          load(offset), load(leftShift),    load(rightShift)};
  // Spread patterns for the transposed samples: within a 256-bit half, frame pairs of 16-byte
  // lane 0 or 1, first or second frame of the pair.
  const __m256i spread[4] = {Spread(0), Spread(8), Spread(16), Spread(24)};
  alignas(64) uint8_t rowScratch[64] = {};  // a short block reads (and ignores) bytes past n

  while (count > 0) {
    const uint32_t n = count < kBlock ? count : kBlock;
    __m512i sv[8];
    for (int v = 0; v < 8; ++v)
      sv[v] = v < voiceCount ? runs[v].Samples(n, noise, rowScratch) : _mm512_setzero_si512();
    // Transpose 8 voices x 64 frames of bytes into frames of 8 bytes. Afterwards register m
    // holds, in 128-bit lane L, frames 16L + 2m and 16L + 2m + 1.
    __m512i t[8], u[8], w[8];
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm512_unpacklo_epi8(sv[2 * i], sv[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_epi8(sv[2 * i], sv[2 * i + 1]);
    }
    // t[0], t[1]: voices 0-1, frames 0-7 and 8-15 of each lane; t[2], t[3]: voices 2-3, ...
    for (int h = 0; h < 2; ++h) {
      u[4 * h + 0] = _mm512_unpacklo_epi16(t[4 * h + 0], t[4 * h + 2]);  // frames 0-3
      u[4 * h + 1] = _mm512_unpackhi_epi16(t[4 * h + 0], t[4 * h + 2]);  // frames 4-7
      u[4 * h + 2] = _mm512_unpacklo_epi16(t[4 * h + 1], t[4 * h + 3]);  // frames 8-11
      u[4 * h + 3] = _mm512_unpackhi_epi16(t[4 * h + 1], t[4 * h + 3]);  // frames 12-15
    }
    for (int j = 0; j < 4; ++j) {
      w[2 * j] = _mm512_unpacklo_epi32(u[j], u[4 + j]);      // frames 4j, 4j + 1
      w[2 * j + 1] = _mm512_unpackhi_epi32(u[j], u[4 + j]);  // frames 4j + 2, 4j + 3
    }
    if (n == kBlock) {
      for (int lane = 0; lane < 4; ++lane) {
        for (int eighth = 0; eighth < 2; ++eighth) {
          __m256i l[8], r[8];
          for (int k = 0; k < 4; ++k) {
            const __m512i src = w[4 * eighth + k];
            const __m256i half =
                lane < 2 ? _mm512_castsi512_si256(src) : _mm512_extracti64x4_epi64(src, 1);
            s.Frame(half, spread[2 * (lane & 1)], l[2 * k], r[2 * k]);
            s.Frame(half, spread[2 * (lane & 1) + 1], l[2 * k + 1], r[2 * k + 1]);
          }
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(frames), SumFrames(l, r));
          frames += 16;
        }
      }
    } else {
      for (uint32_t f = 0; f < n; ++f, frames += 2) {
        const uint32_t lane = f / 16, m = (f % 16) / 2, second = f % 2;
        const __m256i half =
            lane < 2 ? _mm512_castsi512_si256(w[m]) : _mm512_extracti64x4_epi64(w[m], 1);
        __m256i l, r;
        s.Frame(half, spread[2 * (lane & 1) + second], l, r);
        alignas(32) int32_t left[8], right[8];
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
    count -= n;
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(filter), s.filter);
  for (int v = 0; v < voiceCount; ++v) {
    const VoiceRun& run = runs[v];
    voices[v].phase = run.phase;
    voices[v].lastPhaseByte = run.lastPos;
    if (run.switched) voices[v].activePulseWidth = voices[v].pulseWidth;
    voices[v].filterState = static_cast<uint8_t>(filter[v]);
  }
}

}  // namespace quandor

#endif  // QUANDOR_MIXER_AVX512
