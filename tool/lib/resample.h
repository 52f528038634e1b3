// Rate conversion of renders with libsoxr at its high-quality setting, from the engine's exact
// 48000 Hz frames. The output has exactly ResampledFrames(input) frames, so that a file's
// length can be written before its first frame.
#pragma once
#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tool {

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;

// Frames at rate for frames at 48000 Hz (rounded to nearest); also maps frame positions.
uint64_t ResampledFrames(uint64_t frames48k, uint32_t rate);

struct Resampler {
  soxr_t soxr = nullptr;
  uint32_t rate = 48000;
  uint64_t inputFrames = 0;  // the whole input's length, fixed at the start
  uint64_t produced = 0;
  float lastFrame[2] = {};
};

// Prepares for inputFrames frames at 48000 Hz to become ResampledFrames(inputFrames, rate).
bool OpenResampler(Resampler& r, uint32_t rate, uint64_t inputFrames, std::string& error);
// Appends the frames converted from count input frames to out (interleaved stereo).
bool Resample(Resampler& r, const float* in, size_t count, std::vector<float>& out,
              std::string& error);
// After the last input: appends the rest, padded or cut to the exact length.
bool FinishResampler(Resampler& r, std::vector<float>& out, std::string& error);
void CloseResampler(Resampler& r);

}  // namespace quandor::tool
