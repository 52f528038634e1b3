// The stage between the engine and an encoder: the engine's 16-bit frames become floats, lose
// their DC offset (--dc-block), change rate (--rate) and level (--gain, --normalize). With no
// option set it hands on exactly the engine's samples. The filter and the gain are the
// library's output stage; the filter runs before the resampler at the engine's rate, the gain
// after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quandor/quandor.h"
#include "tool/lib/level.h"
#include "tool/lib/loudness.h"
#include "tool/lib/resample.h"

namespace quandor::tool {

struct ChainSettings {
  uint32_t rate = 48000;
  bool dcBlock = false;
  double gainDb = 0;
};

using FloatSink = std::function<bool(const float* frames, size_t count)>;

struct OutputChain;
void CloseChain(OutputChain& c);  // also done on destruction; closing twice is fine

struct OutputChain {
  ChainSettings s;
  quandor_stage* filter = nullptr;  // at 48000 Hz
  quandor_stage* level = nullptr;   // at the output rate
  Resampler resampler;
  bool resampling = false;
  std::vector<float> in, out;

  OutputChain() = default;
  OutputChain(const OutputChain&) = delete;
  OutputChain& operator=(const OutputChain&) = delete;
  ~OutputChain() { CloseChain(*this); }
};

// For inputFrames engine frames; the chain then delivers ResampledFrames(inputFrames, rate).
bool OpenChain(OutputChain& c, const ChainSettings& s, uint64_t inputFrames, std::string& error);
bool ChainFrames(OutputChain& c, const int16_t* frames, size_t count, const FloatSink& sink,
                 std::string& error);
bool FinishChain(OutputChain& c, const FloatSink& sink, std::string& error);

}  // namespace quandor::tool
