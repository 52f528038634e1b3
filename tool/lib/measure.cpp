#include "tool/lib/measure.h"

#include <cstring>

#include "song/song.h"

namespace quandor::tool {

bool MeasureRender(const MeasureRequest& r, Loudness& result, std::string& error) {
  ResetForRender(r.settings);
  const std::vector<uint8_t>& bytes = *r.song;
  uint8_t* copy = new uint8_t[bytes.empty() ? 1 : bytes.size()];  // the loader takes it over
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  if (!LoadSongBuffer(copy, static_cast<uint32_t>(bytes.size()))) {
    error = LoadError;
    return false;
  }
  const uint64_t total = r.frames ? r.frames : SongFrames(0);
  OutputChain chain;
  LoudnessMeter meter;
  bool ok =
      OpenChain(chain, r.chain, total, error) && OpenLoudnessMeter(meter, r.chain.rate, error);
  const FloatSink measure = [&](const float* f, size_t n) {
    return AddToLoudness(meter, f, n, error);
  };
  uint64_t done = 0;
  std::vector<int16_t> faded;
  if (ok)
    ok = RenderFrames(total, [&](const int16_t* frames, uint32_t n) {
      const int16_t* data = frames;
      if (r.fadeFrames > 0) {
        faded.assign(frames, frames + 2 * n);
        ApplyFade(faded.data(), n, done, total, r.fadeFrames);
        data = faded.data();
      }
      done += n;
      return ChainFrames(chain, data, n, measure, error);
    });
  ok = ok && FinishChain(chain, measure, error) && FinishLoudness(meter, result, error);
  CloseChain(chain);
  CloseLoudnessMeter(meter);
  ReleaseSong();
  return ok;
}

}  // namespace quandor::tool
