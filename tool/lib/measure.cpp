/*
 * Measures the loudness of one render as it would be written: the song is opened, rendered,
 * optionally faded, and sent through the output chain into a loudness meter. The chain and the
 * meter are both closed at the end, whether or not a step failed.
 */
#include "tool/lib/measure.h"

namespace quandor::tool {

bool MeasureRender(const MeasureRequest& r, Loudness& result, std::string& error) {
  const RenderSong song = OpenRender(*r.song, r.settings, error);
  if (!song) return false;
  // A frames value of 0 asks SongFrames for the length of one pass through the song.
  const uint64_t total = r.frames ? r.frames : SongFrames(song.get(), 0);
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
    ok = RenderFrames(song.get(), total, [&](const int16_t* frames, uint32_t n) {
      const int16_t* data = frames;
      if (r.fadeFrames > 0) {
        // The fade works on a copy, two samples per frame. The renderer's own buffer is never
        // changed.
        faded.assign(frames, frames + 2 * n);
        // done counts the frames already delivered, so the fade is placed by the absolute position
        // in the render.
        ApplyFade(faded.data(), n, done, total, r.fadeFrames);
        data = faded.data();
      }
      done += n;
      return ChainFrames(chain, data, n, measure, error);
    });
  // FinishChain runs before FinishLoudness so that the frames the resampler still holds are
  // measured too.
  ok = ok && FinishChain(chain, measure, error) && FinishLoudness(meter, result, error);
  CloseChain(chain);
  CloseLoudnessMeter(meter);
  return ok;
}

}  // namespace quandor::tool
