/*
 * Converts 48000 Hz interleaved float stereo to another rate with libsoxr, holding output to an
 * exact frame count fixed at open. Call OpenResampler with the whole input length, then Resample
 * for each input block, then FinishResampler once, then CloseResampler. Each Run caps output at
 * the exact count, and FinishResampler pads any shortfall by repeating the last frame produced.
 */
#include "tool/lib/resample.h"

namespace quandor::tool {

uint64_t ResampledFrames(uint64_t frames48k, uint32_t rate) {
  // 128-bit product: frames may be near 2^62.
  const unsigned __int128 p = static_cast<unsigned __int128>(frames48k) * rate + 24000;
  return static_cast<uint64_t>(p / 48000);
}

bool OpenResampler(Resampler& r, uint32_t rate, uint64_t inputFrames, std::string& error) {
  // An open filter is deleted first, and the reset clears produced and lastFrame.
  CloseResampler(r);
  r = Resampler{};
  r.rate = rate;
  r.inputFrames = inputFrames;
  soxr_error_t e = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);  // one thread: renders run in parallel
  r.soxr = soxr_create(48000, rate, 2, &e, &io, &q, &rt);
  if (!r.soxr) {
    error = std::string("resampler: ") + (e ? e : "cannot start");
    return false;
  }
  return true;
}

namespace {
// Appends what soxr gives for in (nullptr flushes), never beyond the exact length.
bool Run(Resampler& r, const float* in, size_t count, std::vector<float>& out, std::string& error) {
  const uint64_t want = ResampledFrames(r.inputFrames, r.rate);
  size_t done = 0;
  do {
    // Output room is the expected frame count plus 1024 spare; a flush (count 0) gets 1024.
    const size_t room = count * r.rate / 48000 + 1024;
    const size_t base = out.size();
    out.resize(base + 2 * room);
    size_t used = 0, made = 0;
    soxr_error_t e = soxr_process(r.soxr, in ? in + 2 * done : nullptr, in ? count - done : 0,
                                  &used, out.data() + base, room, &made);
    if (e) {
      error = std::string("resampler: ") + e;
      out.resize(base);
      return false;
    }
    // Output past the exact length is dropped, so later calls add no frames.
    if (r.produced + made > want) made = want - r.produced;
    r.produced += made;
    out.resize(base + 2 * made);
    // The last frame is kept for FinishResampler's padding.
    if (made > 0) r.lastFrame[0] = out[out.size() - 2], r.lastFrame[1] = out[out.size() - 1];
    done += used;
    // A flush repeats until soxr gives no more frames.
    if (!in && made == 0) break;
  } while (in ? done < count : true);
  return true;
}
}  // namespace

bool Resample(Resampler& r, const float* in, size_t count, std::vector<float>& out,
              std::string& error) {
  // A zero count returns without calling soxr.
  if (count == 0) return true;
  return Run(r, in, count, out, error);
}

bool FinishResampler(Resampler& r, std::vector<float>& out, std::string& error) {
  if (!Run(r, nullptr, 0, out, error)) return false;
  // The filter's last output may fall one frame short of the exact length: hold the last frame.
  const uint64_t want = ResampledFrames(r.inputFrames, r.rate);
  for (; r.produced < want; ++r.produced) {
    out.push_back(r.lastFrame[0]);
    out.push_back(r.lastFrame[1]);
  }
  return true;
}

void CloseResampler(Resampler& r) {
  if (r.soxr) soxr_delete(r.soxr);
  // Nulling the handle lets Close run again without a second delete.
  r.soxr = nullptr;
}

}  // namespace quandor::tool
