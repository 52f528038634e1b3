/*
 * Converts interleaved float samples to the file's 16-bit, 24-bit or float samples, limiting
 * out-of-range values, counting them and tracking the largest input magnitude in a shared
 * ClipCount; FromInt16 goes the other way.
 */
#include "tool/lib/level.h"

#include <cmath>

namespace quandor::tool {

double DecibelsToGain(double db) {
  return std::pow(10.0, db / 20.0);
}

namespace {
template <typename T>
void ToInteger(const float* in, size_t samples, T* out, double scale, ClipCount& clip) {
  // Asymmetric as two's complement: 16 bits give -32768 to 32767, so an input of exactly 1.0
  // rounds to 32768 and is limited and counted.
  const double lo = -scale, hi = scale - 1;
  for (size_t i = 0; i < samples; ++i) {
    double v = std::nearbyint(in[i] * scale);
    // The peak is taken from the input before any limiting.
    clip.peak = std::fmax(clip.peak, std::fabs(static_cast<double>(in[i])));
    if (v < lo || v > hi) {
      v = v < lo ? lo : hi;
      ++clip.clipped;
    }
    out[i] = static_cast<T>(v);
  }
}
}  // namespace

void ToInt16(const float* in, size_t samples, int16_t* out, ClipCount& clip) {
  ToInteger(in, samples, out, 32768.0, clip);
}

void ToInt24(const float* in, size_t samples, int32_t* out, ClipCount& clip) {
  ToInteger(in, samples, out, 8388608.0, clip);
}

void ToFloat(const float* in, size_t samples, float* out, ClipCount& clip) {
  for (size_t i = 0; i < samples; ++i) {
    float v = in[i];
    clip.peak = std::fmax(clip.peak, std::fabs(static_cast<double>(v)));
    // Unlike the integer paths, exactly ±1.0 passes uncounted.
    if (v > 1.0f || v < -1.0f) {
      v = v > 0 ? 1.0f : -1.0f;
      ++clip.clipped;
    }
    out[i] = v;
  }
}

void FromInt16(const int16_t* in, size_t samples, float* out) {
  // Dividing by 32768 undoes ToInt16's scale, so every int16 comes back exactly.
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
}

}  // namespace quandor::tool
