// The mixer's inner loops, one per instruction set, and the choice among them. Internal to the
// synth: MixFrames is the way in for everyone else; tests and benchmarks use this header to
// reach every path. Kernels are free functions over what they are given (no module state), so
// any number of engines can use them at once.
//
// This header is also compiled with wider instruction sets (the AVX2 and AVX-512 files): it
// must hold declarations and plain structs only, never an inline function, or the linker could
// keep a copy built with instructions the CPU lacks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quandor {

// One voice as the kernels read and advance it: the voice record's fields as plain values.
struct MixVoice {
  uint32_t phase;
  uint32_t increment;
  uint8_t pulseWidth;
  uint8_t volume;
  uint8_t cutoff;
  uint8_t noise;
  uint8_t filterState;
  uint8_t leftShift;
  uint8_t rightShift;
  uint8_t activePulseWidth;
  uint8_t lastPhaseByte;
};

// The wavetable seen through every pulse width, centred on 0 and in the upper half of a 32-bit
// word, the form the wide kernels multiply directly: entry [256 * width + position] is
// (Wavetable[ShapeTable[position][width]] - 128) * 65536.
constexpr size_t kShapedEntries = 256 * 256;

// Widths built for one wavetable generation; a table is made the first time a voice needs it.
struct ShapedCache {
  uint32_t generation;  // the wavetable generation the built tables come from
  bool valid;           // false until the first build: generation means nothing before
  bool built[256];
  alignas(64) int32_t tables[kShapedEntries];
  alignas(64) uint8_t bytes[kShapedEntries];  // the same as plain samples (the byte permutes)
};

// Mixes count frames (left, right interleaved) from voices[0..voiceCount-1] (1 to 8), exactly as
// the one-frame-at-a-time definition, and advances their running fields. shaped must hold the
// tables of every voice's activePulseWidth and pulseWidth, as words and as bytes (shapedBytes);
// noise is NoiseRows.
using MixKernel = void (*)(MixVoice* voices, int voiceCount, const int32_t* shaped,
                           const uint8_t* shapedBytes, const int32_t* noise, int16_t* frames,
                           uint32_t count);

void MixKernelScalar(MixVoice* voices, int voiceCount, const int32_t* shaped,
                     const uint8_t* shapedBytes, const int32_t* noise, int16_t* frames,
                     uint32_t count);
#if defined(QUANDOR_MIXER_AVX2)
void MixKernelAvx2(MixVoice* voices, int voiceCount, const int32_t* shaped,
                   const uint8_t* shapedBytes, const int32_t* noise, int16_t* frames,
                   uint32_t count);
#endif
#if defined(QUANDOR_MIXER_AVX512)
void MixKernelAvx512(MixVoice* voices, int voiceCount, const int32_t* shaped,
                     const uint8_t* shapedBytes, const int32_t* noise, int16_t* frames,
                     uint32_t count);
#endif

struct MixPath {
  const char* name;  // as QUANDOR_MIXER names it: "scalar", "avx2", "avx512"
  MixKernel kernel;
};

// The paths this build has and this CPU runs, scalar first; count receives how many.
const MixPath* SupportedMixPaths(int* count);

// The path MixFrames uses: picked once, before main, from the CPU's features, unless the
// environment variable QUANDOR_MIXER names a supported one.
const MixPath& ChosenMixPath();

// MixFrames through a given kernel: the shaped tables brought up to date, the voices
// 0..lastVoice handed over and their running fields written back.
void MixFramesWith(MixKernel kernel, int16_t* frames, uint32_t count);

}  // namespace quandor
