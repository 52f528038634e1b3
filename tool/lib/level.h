// The level stage of quandor-tool's renders, after the engine and before the file: removing
// the synth's DC offset, gain, and the conversion of samples to the file's integers with the
// clipped samples counted. Samples travel as interleaved stereo floats where 1.0 is full scale
// (a 16-bit sample s is s / 32768), so a render with no level option converts back to exactly
// the engine's frames.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quandor::tool {

// First-order high-pass y[n] = x[n] - x[n-1] + a * y[n-1]. Its input history starts at the
// first frame, so the output starts at 0 instead of jumping from silence to the offset.
struct DcBlocker {
  double a = 0;
  double lastIn[2] = {};
  double lastOut[2] = {};
  bool started = false;
};

constexpr double kDcCutoffHz = 5.0;

void InitDcBlocker(DcBlocker& dc, uint32_t rate, double cutoffHz = kDcCutoffHz);
// Filters count stereo frames in place.
void DcBlock(DcBlocker& dc, float* frames, size_t count);

// 10^(db/20).
double DecibelsToGain(double db);

// Multiplies count stereo frames by gain (nothing is done for a gain of exactly 1).
void ApplyGain(float* frames, size_t count, double gain);

// Samples beyond full scale met by the conversions below, and the largest magnitude seen.
struct ClipCount {
  uint64_t clipped = 0;
  double peak = 0;
};

// Conversions to the file's samples: rounded to nearest, limited to the integer range (and
// floats to [-1, 1]), each limited sample counted.
void ToInt16(const float* in, size_t samples, int16_t* out, ClipCount& clip);
void ToInt24(const float* in, size_t samples, int32_t* out, ClipCount& clip);
void ToFloat(const float* in, size_t samples, float* out, ClipCount& clip);

// The engine's frames as floats.
void FromInt16(const int16_t* in, size_t samples, float* out);

}  // namespace quandor::tool
