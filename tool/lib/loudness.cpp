/*
 * Measures EBU R128 loudness of stereo floats with libebur128 and sums each channel for a DC
 * offset. A meter is opened, fed with AddToLoudness, then FinishLoudness reads all figures and
 * closes it; CloseLoudnessMeter is for stopping without results. NormalizeGainDb turns the result
 * into a gain toward kTargetLufs held under the true-peak ceiling.
 */
#include "tool/lib/loudness.h"

#include <algorithm>
#include <cmath>

namespace quandor::tool {

bool OpenLoudnessMeter(LoudnessMeter& m, uint32_t rate, std::string& error) {
  // Closing first lets a meter be reopened without leaking its earlier state.
  CloseLoudnessMeter(m);
  m = LoudnessMeter{};
  m.state = ebur128_init(
      2, rate,
      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
  if (!m.state) {
    error = "loudness meter: cannot start";
    return false;
  }
  return true;
}

bool AddToLoudness(LoudnessMeter& m, const float* frames, size_t count, std::string& error) {
  for (size_t i = 0; i < count; ++i) m.sum[0] += frames[2 * i], m.sum[1] += frames[2 * i + 1];
  m.frames += count;
  if (ebur128_add_frames_float(m.state, frames, count) != EBUR128_SUCCESS) {
    error = "loudness meter: out of memory";
    return false;
  }
  return true;
}

bool FinishLoudness(LoudnessMeter& m, Loudness& l, std::string& error) {
  l = Loudness{};
  l.frames = m.frames;
  // The checks short-circuit: once one fails the channel loop does not run.
  bool ok = ebur128_loudness_global(m.state, &l.integrated) == EBUR128_SUCCESS &&
            ebur128_loudness_range(m.state, &l.range) == EBUR128_SUCCESS;
  for (unsigned ch = 0; ok && ch < 2; ++ch) {
    double sample = 0, truePeak = 0;
    ok = ebur128_sample_peak(m.state, ch, &sample) == EBUR128_SUCCESS &&
         ebur128_true_peak(m.state, ch, &truePeak) == EBUR128_SUCCESS;
    l.samplePeak = std::max(l.samplePeak, sample);
    l.truePeak = std::max(l.truePeak, truePeak);
    // Mean of each channel; 0 when no frames were added.
    l.dcOffset[ch] = m.frames ? m.sum[ch] / static_cast<double>(m.frames) : 0;
  }
  // Closed whether or not the figures were read.
  CloseLoudnessMeter(m);
  if (!ok) error = "loudness meter failed";
  return ok;
}

void CloseLoudnessMeter(LoudnessMeter& m) {
  if (m.state) ebur128_destroy(&m.state);
  m.state = nullptr;
}

double NormalizeGainDb(const Loudness& l) {
  // Silence gives an integrated loudness of -HUGE_VAL, which is not finite, so no gain.
  if (!std::isfinite(l.integrated) || l.truePeak <= 0) return 0;
  double gain = kTargetLufs - l.integrated;
  // A hair under the ceiling, so that rounding to the file's samples cannot reach it.
  const double room = kTruePeakCeilingDb - 0.05 - PeakDb(l.truePeak);
  return std::min(gain, room);
}

double PeakDb(double linear) {
  // Zero and negative inputs both give -HUGE_VAL.
  return linear > 0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

}  // namespace quandor::tool
