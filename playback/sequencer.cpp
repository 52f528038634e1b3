/*
 * Turns the song's current row into voice settings once per tick and keeps the row and the play
 * clock moving. SequencerTick copies the row into RowBuffer through FetchEngineRow, steps
 * CurrentRow (wrapping to loopRow), adds one row's time to PlayClock, then decodes each channel's
 * six bytes into its voice. Shared fields use relaxed atomics, so the display may read slightly
 * stale values. ResetSequencer restores the program-start row, clock, mutes and boost.
 */
#include "playback/sequencer.h"

#include "synth/tables.h"

namespace quandor {

const uint8_t PanShiftTable[4] = {0, 1, 3, 16};
const uint8_t ChannelShiftTable[8] = {0, 1, 2, 2, 3, 3, 3, 3};

namespace {
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
}

void ResetSequencer(Engine* e) {
  e->CurrentRow.store(0, kRelaxed);
  e->PlayClock.store(0, kRelaxed);
  for (auto& m : e->MuteFlags) m.store(0, kRelaxed);
  e->BoostMode.store(false, kRelaxed);
  e->loopsDone = 0;
  e->playingRow = -1;
}

void FetchEngineRow(Engine* e) {
  uint8_t row[48];
  const Song& song = *e->song;
  ReadRow(song, e->CurrentRow.load(kRelaxed), row);
  for (int i = 0; i < song.RowSize; ++i) e->RowBuffer[i].store(row[i], kRelaxed);
}

void SequencerTick(Engine* e) {
  const Song& song = *e->song;
  // Every writer keeps CurrentRow below RowCount; should one ever not, fetch row 0 rather
  // than read outside the song.
  if (e->CurrentRow.load(kRelaxed) >= song.RowCount) e->CurrentRow.store(0, kRelaxed);
  FetchEngineRow(e);
  e->playingRow = e->CurrentRow.load(kRelaxed);
  // Equality test only: a row index is always below RowCount after a load's checks.
  uint32_t row = e->CurrentRow.load(kRelaxed) + 1;
  // Stepping past the last row returns to loopRow and counts one loop; e.g. with RowCount 100 and
  // loopRow 20, the row after 99 is 20.
  if (row == song.RowCount) {
    row = song.loopRow;
    ++e->loopsDone;
  }
  e->CurrentRow.store(row, kRelaxed);

  // One row's time in 1/300000 s; at 50 rows a second that is 6000 per tick, capped at the ceiling
  // instead of wrapping.
  uint32_t clock = e->PlayClock.load(kRelaxed) + 300000u / song.rowsPerSecond;
  if (clock > kPlayClockCeiling) clock = kPlayClockCeiling;
  e->PlayClock.store(clock, kRelaxed);

  const bool boost = e->BoostMode.load(kRelaxed);
  const uint8_t lastVoice = e->synth.lastVoice;
  const uint8_t channelShift = ChannelShiftTable[lastVoice & 7];
  for (int c = 0; c <= lastVoice; ++c) {
    Voice& v = e->synth.Voices[c];
    const auto byte = [e, c](int k) { return e->RowBuffer[6 * c + k].load(kRelaxed); };
    const uint16_t w = static_cast<uint16_t>(byte(0) | byte(1) << 8);
    const uint8_t b2 = byte(2), b3 = byte(3), b4 = byte(4), b5 = byte(5);
    v.increment = e->pitchTable[PitchIndex(static_cast<uint8_t>(w & 0xFF),
                                           static_cast<uint8_t>((w >> 8) & 7))];
    v.volume.store(e->MuteFlags[c].load(kRelaxed) ? 0 : b4, kRelaxed);
    v.noise = (w & 0x0800) ? 1 : 0;
    uint8_t pulseWidth = b3 ? 127 : b2;
    v.cutoff.store(b5, kRelaxed);
    // The pan bits pick a shift that the channel count raises; e.g. lastVoice 2 gives channelShift
    // 2, and pan 3 gives 16 + 2 = 18, clamped to 16.
    uint8_t left = static_cast<uint8_t>(PanShiftTable[w >> 14] + channelShift);
    uint8_t right = static_cast<uint8_t>(PanShiftTable[(w >> 12) & 3] + channelShift);
    v.leftShift = left > 15 ? 16 : left;
    v.rightShift = right > 15 ? 16 : right;
    // Boost folds the width about 127 and doubles it: 200 becomes 55, then 111.
    if (boost && b3 == 0) {
      uint8_t p = pulseWidth;
      if (p > 127) p = static_cast<uint8_t>(255 - p);
      pulseWidth = static_cast<uint8_t>(2 * p + 1);
    }
    v.pulseWidth.store(pulseWidth, kRelaxed);
  }
}

}  // namespace quandor
