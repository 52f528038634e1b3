// The last step of quandor-tool's renders before the file: samples converted to the file's
// integers with the clipped ones counted (the DC filter and the gain before it are the
// library's output stage, see output_chain.h). Samples travel as interleaved stereo floats
// where 1.0 is full scale (a 16-bit sample s is s / 32768), so a render with no level option
// converts back to exactly the engine's frames.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quandor::tool {

// 10^(db/20), the factor of the library's output stage for a gain of db decibels.
double DecibelsToGain(double db);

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
