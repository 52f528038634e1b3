// The desktop player's screen for a song paused at its start, after PASSES passes of the
// display loop (no audio played; with KEYPASS and KEY, that key code handled in pass KEYPASS,
// counted from 0): what the web page must show for the same state.
// Writes 640x400 RGB pixels (Palette16 colours), row by row, to OUT.
// Usage: web_screen_ref SONG PASSES OUT [KEYPASS KEY]   (SONG as the status line names it)
#include <cstdio>
#include <cstdlib>

#include "player/keys.h"
#include "player/player.h"
#include "song/song.h"
#include "synth/tables.h"
#include "synth/timbre.h"
#include "synth/wavetable.h"
#include "textscreen/textscreen.h"

int main(int argc, char** argv) {
  using namespace quandor;
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: web_screen_ref SONG PASSES OUT [KEYPASS KEY]\n");
    return 2;
  }
  // The player's start-up, without SDL.
  InitSynthTables();
  InitTextScreen();
  sampleRate = 48000;
  BuildPitchTable();
  LoadStartupTimbre();
  BuildWavetable();

  SongFileName = argv[1];
  PatternStep = 2;
  if (!LoadSong()) {
    std::fprintf(stderr, "web_screen_ref: %s: %s\n", argv[1], LoadError.c_str());
    return 1;
  }
  StartSongState();
  DrawStaticScreen();
  const int passes = std::atoi(argv[2]);
  const int keyPass = argc == 6 ? std::atoi(argv[4]) : -1;
  for (int i = 0; i < passes; ++i) {
    DrawPass();
    if (i == keyPass) {
      HandlePlayerKey({static_cast<Key>(std::atoi(argv[5])), 0});
      BuildWavetable();
    }
    if (RowSnapshot < LastScrollRow) ResetLowerView();
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) return 1;
  for (uint8_t index : PixelBuffer) {
    const PaletteColor& c = Palette16[index & 15];
    const unsigned char rgb[3] = {c.r, c.g, c.b};
    std::fwrite(rgb, 1, 3, out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
