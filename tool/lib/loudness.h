// Loudness of renders: EBU R128 integrated loudness, loudness range and true peak through
// libebur128, with the sample peak and the DC offset beside them.
#pragma once
#include <ebur128.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quandor::tool {

struct Loudness {
  double integrated = 0;    // LUFS (-HUGE_VAL for silence)
  double range = 0;         // LU
  double samplePeak = 0;    // linear, 1.0 = full scale
  double truePeak = 0;      // linear
  double dcOffset[2] = {};  // mean of each channel, 1.0 = full scale
  uint64_t frames = 0;
};

struct LoudnessMeter {
  ebur128_state* state = nullptr;
  double sum[2] = {};
  uint64_t frames = 0;
};

bool OpenLoudnessMeter(LoudnessMeter& m, uint32_t rate, std::string& error);
// Adds count interleaved stereo frames (1.0 = full scale).
bool AddToLoudness(LoudnessMeter& m, const float* frames, size_t count, std::string& error);
// The figures over everything added; closes the meter.
bool FinishLoudness(LoudnessMeter& m, Loudness& result, std::string& error);
void CloseLoudnessMeter(LoudnessMeter& m);

constexpr double kTargetLufs = -18.0;        // also ReplayGain 2's reference level
constexpr double kTruePeakCeilingDb = -1.0;  // dBTP

// The gain in dB that brings the measured loudness to kTargetLufs, lowered where needed so
// that the true peak stays below kTruePeakCeilingDb. 0 for silence.
double NormalizeGainDb(const Loudness& l);

// 20 log10 of a linear peak; -inf for 0.
double PeakDb(double linear);

}  // namespace quandor::tool
