#include "tool/lib/output_chain.h"

namespace quandor::tool {

bool OpenChain(OutputChain& c, const ChainSettings& s, uint64_t inputFrames, std::string& error) {
  CloseChain(c);
  c.s = s;
  c.gain = s.gainDb == 0 ? 1.0 : DecibelsToGain(s.gainDb);
  InitDcBlocker(c.dc, 48000);
  c.resampling = s.rate != 48000;
  return !c.resampling || OpenResampler(c.resampler, s.rate, inputFrames, error);
}

bool ChainFrames(OutputChain& c, const int16_t* frames, size_t count, const FloatSink& sink,
                 std::string& error) {
  c.in.resize(2 * count);
  FromInt16(frames, 2 * count, c.in.data());
  if (c.s.dcBlock) DcBlock(c.dc, c.in.data(), count);
  std::vector<float>* ready = &c.in;
  if (c.resampling) {
    c.out.clear();
    if (!Resample(c.resampler, c.in.data(), count, c.out, error)) return false;
    ready = &c.out;
  }
  const size_t n = ready->size() / 2;
  ApplyGain(ready->data(), n, c.gain);
  if (n > 0 && !sink(ready->data(), n)) return false;
  return true;
}

bool FinishChain(OutputChain& c, const FloatSink& sink, std::string& error) {
  if (!c.resampling) return true;
  c.out.clear();
  if (!FinishResampler(c.resampler, c.out, error)) return false;
  const size_t n = c.out.size() / 2;
  ApplyGain(c.out.data(), n, c.gain);
  return n == 0 || sink(c.out.data(), n);
}

void CloseChain(OutputChain& c) {
  CloseResampler(c.resampler);
}

}  // namespace quandor::tool
