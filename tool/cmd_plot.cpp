// quandor-tool plot: draws a whole song into a PNG picture.
#include <cstdio>
#include <string>
#include <vector>

#include "song/song.h"
#include "synth/mixer.h"
#include "tool/lib/command.h"
#include "tool/lib/output_file.h"
#include "tool/lib/plot.h"
#include "tool/lib/song_file.h"

namespace quandor::tool {
namespace {

// Help text for the plot command, handed to the command registry at the bottom of this file
// together with the entry point.
constexpr char kPlotUsage[] =
    "Usage: quandor-tool plot SONG OUT.png [--width W] [--height H]\n"
    "\n"
    "Draws the whole song, once through, as a PNG picture. Time runs from left to right.\n"
    "Every channel has a lane, numbered on the left, in which each row's note sits at its\n"
    "pitch (low at the bottom, dotted lines where octaves begin), brighter for louder rows;\n"
    "blue marks are tones, orange marks are noise, silent rows leave the lane dark. A dashed\n"
    "yellow line marks the loop row. Along the bottom runs the loudness of the mixed output\n"
    "(peak dim, RMS bright), rendered exactly as the player would play it, with a time scale.\n"
    "\n"
    "Options:\n"
    "  --width W    picture width in pixels, 100 to 8192 (default 1200)\n"
    "  --height H   picture height in pixels up to 8192, at least 12 per channel plus the\n"
    "               margins (default 60 per channel + 100)\n"
    "\n"
    "OUT '-' writes the PNG to standard output.\n";

// Parses the options, refuses an output that is the song itself, loads the song, sizes and draws
// the picture, then encodes and writes it. Bad options or an output that is an input give
// kBadUsage; a song that cannot be loaded or drawn, or a file that cannot be written, gives
// kBadInput.
int RunPlot(const std::vector<std::string>& args) {
  PlotArgs parsed;
  std::string error;
  if (!ParsePlotArgs(args, parsed, error)) {
    std::fprintf(stderr, "quandor-tool plot: %s (see quandor-tool plot --help)\n", error.c_str());
    return kBadUsage;
  }
  // Checked before the render engine starts or the song is read, so an OUT naming the song is
  // refused before anything is touched.
  const std::string same = SameFileAsInput(parsed.out, {parsed.song});
  if (!same.empty()) {
    ReportError(parsed.out, same);
    return kBadUsage;
  }
  StartRenderEngine();
  if (!LoadSongFile(parsed.song, error)) {
    ReportError(parsed.song, error);
    return kBadInput;
  }
  // lastVoice is read only after LoadSongFile, so the count belongs to this song; for example, a
  // lastVoice of 3 gives 4 lanes.
  const int channels = lastVoice + 1;
  // A width or height of 0 means the option was not given, so the default applies.
  const int width = parsed.width ? parsed.width : kDefaultPlotWidth;
  const int height = parsed.height ? parsed.height : DefaultPlotHeight(channels);
  // The height's lower bound depends on the channel count, which is known only after loading, so
  // the check happens here and not in ParsePlotArgs.
  if (height < MinPlotHeight(channels)) {
    // The option's fault, not the song's: name the option and the range this song allows.
    std::fprintf(stderr,
                 "quandor-tool plot: --height %d: %s has %d channels, which need %d to %d\n",
                 height, parsed.song.c_str(), channels, MinPlotHeight(channels), kMaxPlotSide);
    ReleaseSong();
    return kBadUsage;
  }
  PlotImage image;
  if (!PlotLoadedSong(width, height, image, error)) {
    ReportError(parsed.song, error);
    ReleaseSong();
    return kBadInput;
  }
  // Once the image is drawn the loaded song is no longer needed. Every path after a successful
  // load releases it.
  ReleaseSong();
  std::vector<uint8_t> png;
  // Short-circuit evaluation means nothing is written if encoding fails. Both kinds of failure are
  // reported against the output path.
  if (!EncodePng(image, png, error) || !WriteFileBytes(parsed.out, png.data(), png.size(), error)) {
    ReportError(parsed.out, error);
    return kBadInput;
  }
  return kOk;
}

const Registration kPlot({"plot", "draw a song as a PNG picture", kPlotUsage, RunPlot});

}  // namespace
}  // namespace quandor::tool
