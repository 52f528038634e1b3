/*
 * Opens a library song from file bytes with the tool's settings, counts the frames a render
 * covers, renders them in callback-sized buffers to a sink, and fades the end of a render.
 * OpenRender must come before RenderFrames on the same song. The second SongFrames and TickFrames
 * read the program's globally loaded song (RowCount, loopRow, FramesPerTick) rather than a library
 * song. ApplyFade is called on each buffer with that buffer's first frame number, so it needs the
 * render's total length up front.
 */
#include "tool/lib/render.h"

#include "song/song.h"

namespace quandor::tool {

RenderSong OpenRender(const std::vector<uint8_t>& bytes, const RenderSettings& settings,
                      std::string& error) {
  int code = QUANDOR_OK;
  RenderSong song(quandor_open_memory(bytes.data(), bytes.size(), &code));
  if (!song) {
    // The open gives the reason's code; the check gives it with its figures.
    char detail[512];
    quandor_check_memory(bytes.data(), bytes.size(), detail, sizeof detail);
    // An empty detail from the check falls back to the text of the open's code.
    error = detail[0] ? detail : quandor_error_text(code);
    return song;
  }
  // Repeat -1 keeps the song playing on through its loop, which RenderFrames relies on.
  quandor_set_repeat(song.get(), -1);
  // Preset 1 is already the program-start state, so only other presets are loaded.
  if (settings.preset != 1) quandor_load_preset(song.get(), settings.preset);
  unsigned mask = 0;
  // Bit c mutes channel c: mute[0] and mute[2] give mask 5.
  for (int c = 0; c < 8; ++c)
    if (settings.mute[c]) mask |= 1u << c;
  quandor_set_mute(song.get(), mask);
  quandor_set_boost(song.get(), settings.boost);
  return song;
}

uint64_t SongFrames(const quandor_song* song, uint32_t loops) {
  return quandor_get_frames_once(song) +
         static_cast<uint64_t>(loops) * quandor_get_frames_per_loop(song);
}

bool RenderFrames(quandor_song* song, uint64_t frames,
                  const std::function<bool(const int16_t*, uint32_t)>& sink) {
  std::vector<int16_t> buffer(2 * kCallbackFrames);
  for (uint64_t done = 0; done < frames;) {
    // Frames 5000 give buffers of 2048, 2048 and 904.
    const uint32_t n =
        frames - done < kCallbackFrames ? static_cast<uint32_t>(frames - done) : kCallbackFrames;
    // A render call may return fewer frames than asked, so this fills the buffer; 2 * got skips
    // interleaved stereo pairs.
    for (uint32_t got = 0; got < n;) {
      const size_t more = quandor_render(song, buffer.data() + 2 * got, n - got);
      if (more == 0) return false;  // cannot happen: the song repeats forever
      got += static_cast<uint32_t>(more);
    }
    if (!sink(buffer.data(), n)) return false;
    done += n;
  }
  return true;
}

uint32_t TickFrames() {
  const uint32_t frames = FramesPerTick & 0xFFFF;  // the countdown holds the low 16 bits
  return frames == 0 ? 65536 : frames;
}

uint64_t SongFrames(uint32_t loops) {
  // 100 rows with loop row 20 and loops 2 give 100 + 2 * 80 = 260 ticks.
  const uint64_t ticks =
      static_cast<uint64_t>(RowCount) + static_cast<uint64_t>(loops) * (RowCount - loopRow);
  return ticks * TickFrames();
}

void ApplyFade(int16_t* buffer, uint32_t count, uint64_t first, uint64_t total,
               uint64_t fadeFrames) {
  if (fadeFrames == 0) return;
  if (fadeFrames > total) fadeFrames = total;
  const uint64_t fadeStart = total - fadeFrames;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t frame = first + i;
    if (frame < fadeStart) continue;
    // Gain runs from 1 at the fade's first frame down to 1/fadeFrames at the last.
    const int64_t gain = static_cast<int64_t>(total - frame);
    for (int ch = 0; ch < 2; ++ch) {
      int16_t& s = buffer[2 * i + ch];
      s = static_cast<int16_t>(s * gain / static_cast<int64_t>(fadeFrames));
    }
  }
}

}  // namespace quandor::tool
