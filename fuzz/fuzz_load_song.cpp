// The loader on arbitrary file contents: any verdict is fine, but an accepted song must be
// one that can be played without reading outside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "playback/sequencer.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "synth/tables.h"

using namespace quandor;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitSynthTables();
  sampleRate = 48000;
  BuildPitchTable();
  return 0;
}

// A few hundred bytes of stream can legitimately expand to many MiB (long matches), and one
// such input takes longer than thousands of others; the run would spend most of its time
// there. Claims between kFuzzUnpackedCap and the loader's ceiling are lowered to the cap on a
// copy: every check and depack path still runs, on less output. Claims above the ceiling stay
// as they are, so their refusal is still reached. Songs of many MiB are the unit tests' job.
constexpr uint32_t kFuzzUnpackedCap = 64u << 10;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  std::vector<uint8_t> capped;
  if (size >= 16 && (data[3] & 0x40) != 0) {
    const uint32_t claim = Get32(data + 12);
    if (claim > kFuzzUnpackedCap && claim <= kMaxUnpackedSize) {
      capped.assign(data, data + size);
      for (int i = 0; i < 4; ++i)
        capped[12 + i] = static_cast<uint8_t>(kFuzzUnpackedCap >> (8 * i));
      data = capped.data();
    }
  }
  const bool ok = LoadSongBytes(data, size);
  if (ok) {
    // What playback relies on after a successful load.
    if (lastVoice > 7 || RowCount == 0 || loopRow >= RowCount || rowsPerSecond == 0 ||
        RowSize != 6 * (lastVoice + 1) ||
        static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(RowCount) * RowSize > SongSize ||
        !LoadError.empty())
      std::abort();
    // The first and the last row are the extremes of both fetch routines.
    CurrentRow.store(0);
    FetchRow();
    CurrentRow.store(RowCount - 1);
    FetchRow();
  } else {
    if (LoadError.empty() || SongBuffer != nullptr || lastVoice > 7) std::abort();
  }
  ReleaseSong();
  return 0;
}
