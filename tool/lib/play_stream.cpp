/*
 * Opens playlist songs into QueuedSong records, feeds one gapless stereo stream from the current
 * song and a short queue, and scales the output in dB. OpenQueuedSong and CloseQueuedSong pair up
 * on the main thread. StreamRender, Advance and SkipCurrent only move pointers between current,
 * queue and the retired slots. A song that renders zero frames is retired, and the first queued
 * song takes its place.
 */
#include "tool/lib/play_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tool/lib/render.h"

namespace quandor::tool {

QueuedSong* OpenQueuedSong(size_t index, std::vector<uint8_t> bytes, const PlayLength& length,
                           const PlayTone& tone, std::string& error) {
  int code = 0;
  quandor_song* song = quandor_open_memory(bytes.data(), bytes.size(), &code);
  if (!song) {
    char detail[256];
    quandor_check_memory(bytes.data(), bytes.size(), detail, sizeof detail);
    // The checker's text is used when it wrote any; otherwise the open call's code gives the
    // message.
    error = detail[0] ? detail : quandor_error_text(code);
    return nullptr;
  }
  quandor_set_repeat(song, length.loops);
  if (tone.preset != 1) quandor_load_preset(song, tone.preset);
  // The mute bits are cut to the song's channels: with 4 channels the mask is 0xF, so bits for
  // channels that do not exist are dropped.
  quandor_set_mute(song, tone.mute & ((1u << quandor_get_channels(song)) - 1));
  quandor_set_boost(song, tone.boost);
  QueuedSong* q = new QueuedSong;
  q->index = index;
  q->bytes = std::move(bytes);
  q->song = song;
  q->length = quandor_get_length(song);
  // Endless play gets no fade; otherwise the fade is at most the song's length, so a fade longer
  // than the song fades all of it.
  q->fade = length.loops < 0 ? 0 : std::min(length.fadeFrames, q->length);
  return q;
}

void CloseQueuedSong(QueuedSong* song) {
  if (!song) return;
  quandor_close(song->song);
  delete song;
}

namespace {
// Moves the current song to the retired slots and the first queued song in its place. False
// when no retired slot is free (the main thread collects them soon).
bool Advance(PlayStream* s) {
  if (s->current) {
    if (s->retiredCount == kRetiredSize) return false;
    s->retired[s->retiredCount++] = s->current;
    s->current = nullptr;
  }
  if (s->queued > 0) {
    s->current = s->queue[0];
    for (size_t i = 1; i < s->queued; ++i) s->queue[i - 1] = s->queue[i];
    // The queue stays packed from index 0, and the slot left free at its end is cleared.
    s->queue[--s->queued] = nullptr;
  }
  return true;
}
}  // namespace

size_t StreamRender(PlayStream* s, int16_t* out, size_t frames) {
  size_t done = 0;
  while (done < frames && !s->finished) {
    if (!s->current) {
      // With an empty queue and no lastQueued, the main thread has not prepared the next song yet,
      // so the call returns short instead of ending the stream.
      if (s->queued == 0) {
        if (s->lastQueued) s->finished = true;
        break;
      }
      if (!Advance(s)) break;
      continue;
    }
    QueuedSong* q = s->current;
    const uint64_t first = quandor_get_frame(q->song);
    const size_t got = quandor_render(q->song, out + 2 * done, frames - done);
    if (q->fade > 0 && q->length != QUANDOR_FOREVER)
      ApplyFade(out + 2 * done, static_cast<uint32_t>(got), first, q->length, q->fade);
    done += got;
    // Zero frames means the song is over. If no retired slot is free, the rest of the request
    // waits for a later call.
    if (got == 0 && !Advance(s)) break;
  }
  return done;
}

void ApplyVolume(int16_t* frames, size_t count, int volumeDb) {
  if (volumeDb == 0) return;
  const double gain = std::pow(10.0, volumeDb / 20.0);
  for (size_t i = 0; i < 2 * count; ++i) {
    // At -6 dB the gain is 0.501, so 20000 becomes 10024; at +6 dB 20000 becomes 39905, which is
    // clipped to 32767.
    const long v = std::lround(frames[i] * gain);
    frames[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
}

void SkipCurrent(PlayStream* s) {
  if (s->current) Advance(s);
}

}  // namespace quandor::tool
