// Loudness of a render as it would be written: the song rendered from program start, faded,
// through the output chain, measured (render --normalize and --replaygain, info --loudness).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/lib/loudness.h"
#include "tool/lib/output_chain.h"
#include "tool/lib/render.h"

namespace quandor::tool {

struct MeasureRequest {
  const std::vector<uint8_t>* song = nullptr;  // the song file's bytes
  RenderSettings settings;
  uint64_t frames = 0;  // at 48000 Hz; 0 = once through
  uint64_t fadeFrames = 0;
  ChainSettings chain;
};

// Opens the song for this measurement alone, renders and measures; safe on several threads at
// once. On failure error holds the loader's refusal or the meter's reason.
bool MeasureRender(const MeasureRequest& request, Loudness& result, std::string& error);

}  // namespace quandor::tool
