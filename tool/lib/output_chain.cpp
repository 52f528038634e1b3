/*
 * Turns the engine's 16-bit stereo blocks into floats and runs the DC filter on them at 48000 Hz.
 * When the output rate differs, it resamples, then applies gain at the output rate and hands each
 * result to a sink. Calls go in this order: OpenChain, ChainFrames for each block, FinishChain to
 * drain the resampler, then CloseChain. The in and out vectors are scratch buffers reused from
 * call to call.
 */
#include "tool/lib/output_chain.h"

namespace quandor::tool {

bool OpenChain(OutputChain& c, const ChainSettings& s, uint64_t inputFrames, std::string& error) {
  // Closing first releases the stages of an earlier open, so a chain can be reopened.
  CloseChain(c);
  c.s = s;
  c.filter = quandor_stage_open(48000);
  c.level = quandor_stage_open(s.rate);
  if (!c.filter || !c.level) {
    error = "cannot set up the output stage at " + std::to_string(s.rate) + " Hz";
    return false;
  }
  if (quandor_stage_set_dc_block(c.filter, s.dcBlock) != QUANDOR_OK ||
      quandor_stage_set_gain(c.level, s.gainDb) != QUANDOR_OK) {
    error = "gain out of range";
    return false;
  }
  // At 48000 Hz no resampler is opened, and the filtered buffer goes straight to the gain stage.
  c.resampling = s.rate != 48000;
  return !c.resampling || OpenResampler(c.resampler, s.rate, inputFrames, error);
}

bool ChainFrames(OutputChain& c, const int16_t* frames, size_t count, const FloatSink& sink,
                 std::string& error) {
  c.in.resize(2 * count);
  FromInt16(frames, 2 * count, c.in.data());
  quandor_stage_process(c.filter, c.in.data(), count);
  std::vector<float>* ready = &c.in;
  if (c.resampling) {
    c.out.clear();
    if (!Resample(c.resampler, c.in.data(), count, c.out, error)) return false;
    ready = &c.out;
  }
  // The resampler may return a different number of frames than it was given. For example, 48000 to
  // 44100 Hz gives fewer. The count is therefore taken from the buffer size.
  const size_t n = ready->size() / 2;
  quandor_stage_process(c.level, ready->data(), n);
  // The sink is not called for an empty block, such as when the resampler is still filling.
  if (n > 0 && !sink(ready->data(), n)) return false;
  return true;
}

bool FinishChain(OutputChain& c, const FloatSink& sink, std::string& error) {
  // Without resampling, nothing is held back, so there is nothing to flush.
  if (!c.resampling) return true;
  c.out.clear();
  if (!FinishResampler(c.resampler, c.out, error)) return false;
  const size_t n = c.out.size() / 2;
  quandor_stage_process(c.level, c.out.data(), n);
  return n == 0 || sink(c.out.data(), n);
}

void CloseChain(OutputChain& c) {
  CloseResampler(c.resampler);
  quandor_stage_close(c.filter);
  quandor_stage_close(c.level);
  // Nulling the pointers means a later CloseChain, including the destructor's, does not close
  // these stages again.
  c.filter = c.level = nullptr;
}

}  // namespace quandor::tool
