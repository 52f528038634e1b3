// Program entry: the command-line decision, the usage text, start-up, the main loop and the
// shut-down.
#include <SDL.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "playback/device.h"
#include "player/player.h"
#include "quandor_version.h"
#include "selector/listing.h"
#include "selector/selector.h"
#include "song/song.h"
#include "synth/tables.h"
#include "synth/timbre.h"
#include "synth/wavetable.h"
#include "textscreen/textscreen.h"

namespace quandor {
namespace {

enum class LaunchMode { kUsage, kVersion, kPlayOneFile, kSelectorLoop };

constexpr int kSdlFailureStatus = 254;
constexpr int kRefusedSongStatus = 1;
constexpr Uint32 kAudioAndVideo = SDL_INIT_AUDIO | SDL_INIT_VIDEO;  // 0x30

// The banner as UTF-8: CP437 blocks 219, 178, 177, 176 are the Unicode full block and shades.
const char kBannerUtf8[] =
    "\u2588\u2588 ZORVEK Kestrapal_w32 b20080226                                    "
    "\u2588\u2588\u2588\u2588\u2588\u2593\u2593\u2593\u2592\u2592\u2591";

LaunchMode DecideLaunchMode(int argc, char** argv) {
  if (argc != 2) return LaunchMode::kSelectorLoop;  // none, or two and more: all ignored
  const char* arg = argv[1];
  // "-h" and "--help" as well as "/?": the usual way to ask must not be taken for a song.
  if (std::strcmp(arg, "/?") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)
    return LaunchMode::kUsage;
  if (std::strcmp(arg, "--version") == 0) return LaunchMode::kVersion;
  return LaunchMode::kPlayOneFile;
}

// The name of the video driver SDL picked when it draws nowhere anybody can see, unless the
// user asked for that driver through SDL_VIDEODRIVER (a comma-separated list); else nullptr.
// Without a display SDL falls back to such a driver, and the program would play on unseen
// with no way to stop it but a signal.
const char* UnaskedInvisibleDriver() {
  static char name[32];
  if (SDL_VideoDriverName(name, sizeof name) == nullptr) return nullptr;
  if (std::strcmp(name, "offscreen") != 0 && std::strcmp(name, "dummy") != 0) return nullptr;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  std::string wanted = std::string(",") + (asked ? asked : "") + ",";
  for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (wanted.find(std::string(",") + name + ",") != std::string::npos) return nullptr;
  return name;
}

// QUANDOR_PRECALC: the sound device's buffering in milliseconds (the usage text's "Set
// Latency"). A value that is not a whole number in range is reported and the default kept.
void ReadPrecalc() {
  const char* text = std::getenv("QUANDOR_PRECALC");
  if (text == nullptr || *text == '\0') return;
  int ms = kPrecalcDefaultMs;
  if (!ParsePrecalc(text, &ms)) {
    std::fprintf(stderr,
                 "quandor: QUANDOR_PRECALC=%s: not a latency from %d to %d ms; using %d ms\n", text,
                 kPrecalcMinMs, kPrecalcMaxMs, kPrecalcDefaultMs);
    return;
  }
  SetDeviceBufferMs(ms);
}

void Startup() {
  sampleRate = 48000;
  BuildPitchTable();
  SelectorInit();
}

void Shutdown() {
  SDL_Quit();
  SelectorDone();
}

void SdlFailure(const std::string& reason) {
  std::printf("?SDL: %s  ERROR\n", reason.c_str());
  std::fflush(stdout);
  Shutdown();
}

void SelectorLoop() {
  bool chosen;
  do {
    chosen = RunSelector(SongFileName);
    RefreshScreen();
    if (chosen) {
      PlaySong();
      // The selector comes back at once; it shows why the song did not play.
      if (!RefusedReason.empty()) SelectorNotice = SongFileName + ": " + RefusedReason;
    }
    RefreshScreen();
  } while (chosen);
}

int Main(int argc, char** argv) {
  InitSynthTables();
  InitTextScreen();
  SongFileName.clear();
  StartDirectory.clear();

  const LaunchMode mode = DecideLaunchMode(argc, argv);
  if (mode == LaunchMode::kUsage) {
    std::fputs(kBannerUtf8, stdout);
    std::fputs("Syntax: Quandor <file.sng>\n", stdout);
    std::fputs("Envvars: QUANDOR_PRECALC: Set Latency\n", stdout);
    return 0;
  }
  if (mode == LaunchMode::kVersion) {
    std::puts("quandor " QUANDOR_VERSION_STRING);
    return 0;
  }
  if (mode == LaunchMode::kPlayOneFile) SongFileName = argv[1];
  ReadPrecalc();

  Startup();
  LoadStartupTimbre();
  BuildWavetable();
  VisibleRows = 47;
  if (SDL_InitSubSystem(kAudioAndVideo) < 0) {
    SdlFailure(SDL_GetError());
    return kSdlFailureStatus;
  }
  if (const char* driver = UnaskedInvisibleDriver()) {
    SdlFailure(std::string("no display to open a window on (SDL fell back to its ") + driver +
               " video driver; set DISPLAY, or SDL_VIDEODRIVER to run without one)");
    return kSdlFailureStatus;
  }
  SetScreenMode(false);
  if (!ScreenSurface) {
    std::printf("Could not init video mode: %s\n", SDL_GetError());
    std::fflush(stdout);
    SDL_Quit();
    return kSdlFailureStatus;
  }
  SDL_EnableKeyRepeat(300, 30);
  // SDL turns Ctrl+C and kill into a quit event, which the screens ignore like a window close;
  // give the signals back their usual effect so the program can still be stopped from outside.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);

  int status = 0;
  if (mode == LaunchMode::kPlayOneFile) {
    PlaySong();
    // A song that cannot be played is a failure, whatever the quiet screen shows.
    if (!RefusedReason.empty()) {
      std::fprintf(stderr, "quandor: %s: %s\n", SongFileName.c_str(), RefusedReason.c_str());
      status = kRefusedSongStatus;
    }
  } else {
    SelectorLoop();
  }
  Shutdown();
  return status;
}

}  // namespace
}  // namespace quandor

int main(int argc, char** argv) {
  return quandor::Main(argc, argv);
}
