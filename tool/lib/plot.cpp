// Song pictures for quandor-tool plot. Everything is drawn into a plain RGB buffer and written
// with libpng; the audio comes from the same callback the player hands to the sound device.
#include "tool/lib/plot.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "playback/callback.h"
#include "playback/sequencer.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "synth/tables.h"
#include "synth/timbre.h"
#include "synth/wavetable.h"

namespace quandor::tool {
namespace {

// One pixel's colour, in the byte order used by both the RGB buffer and the PNG rows.
struct Rgb {
  uint8_t r, g, b;
};

// The picture's colours: the background, the alternating lane fills, the octave dots, note marks
// for tone and for noise words, the loop marker, the envelope band (peak under RMS) and the label
// text.
constexpr Rgb kBackground{16, 16, 22};
constexpr Rgb kLaneEven{30, 30, 42};
constexpr Rgb kLaneOdd{24, 24, 34};
constexpr Rgb kOctaveLine{40, 40, 56};
constexpr Rgb kTone{90, 200, 255};
constexpr Rgb kNoise{255, 140, 50};
constexpr Rgb kLoop{255, 215, 60};
constexpr Rgb kEnvelopeBack{18, 24, 18};
constexpr Rgb kPeak{50, 115, 60};
constexpr Rgb kRms{130, 235, 140};
constexpr Rgb kLabel{170, 170, 185};

constexpr int kTopMargin = 8;    // the loop marker sits here
constexpr int kLeftMargin = 28;  // channel numbers
constexpr int kRightMargin = 8;
constexpr int kEnvelopeGap = 6;
constexpr int kEnvelopeHeight = 64;
constexpr int kAxisHeight = 22;  // ticks, labels and the bottom margin
// Rows that belong to no lane: 8 + 6 + 64 + 22 = 100, so the lanes share height - 100 rows.
constexpr int kFixedHeight = kTopMargin + kEnvelopeGap + kEnvelopeHeight + kAxisHeight;

constexpr uint32_t kLowestIndex = 16;     // pitch 0, octave 0
constexpr uint32_t kHighestIndex = 4088;  // pitch 255, octave 7
// 8192 bytes of interleaved 16-bit stereo is 2048 frames at 4 bytes each; the envelope pass
// renders in chunks of that size.
constexpr uint32_t kBufferBytes = 8192;   // what the device asks for: 2048 frames

// Digits and ':' in 3x5 cells, one row per byte, bit 2 leftmost.
constexpr uint8_t kDigits[11][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7},
                                    {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
                                    {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7},
                                    {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0}};

// A drawing surface over a PlotImage. Every write goes through Set, which drops pixels outside the
// image, so callers may draw partly off the edge.
struct Canvas {
  PlotImage& image;
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  // Fills the half-open box [x0, x1) by [y0, y1).
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  // Text of digits and ':' at twice the cell size.
  void Text(int x, int y, const std::string& text, Rgb c) {
    for (char ch : text) {
      const int glyph = ch == ':' ? 10 : ch - '0';
      // Any other character is skipped and takes no room, because continue also skips the pen's
      // advance.
      if (glyph < 0 || glyph > 10) continue;
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (kDigits[glyph][row] & (4 >> col))
            Fill(x + 2 * col, y + 2 * row, x + 2 * col + 2, y + 2 * row + 2, c);
      // Each glyph is 6 by 10 pixels and the pen moves 8, which leaves a 2-pixel gap.
      x += 8;
    }
  }
};

Rgb Blend(Rgb back, Rgb front, double alpha) {
  auto mix = [alpha](uint8_t a, uint8_t b) {
    // The difference is computed as int, so a front colour darker than the back also works: 30
    // toward 90 at alpha 0.5 gives 60, and so does 90 toward 30.
    return static_cast<uint8_t>(std::lround(a + (b - a) * alpha));
  };
  return {mix(back.r, front.r), mix(back.g, front.g), mix(back.b, front.b)};
}

Rgb LaneColour(int channel) {
  // Lanes alternate between two fills, so neighbouring lanes always differ.
  return channel % 2 ? kLaneOdd : kLaneEven;
}

std::string ClockText(uint32_t seconds) {
  char text[16];
  // Minutes are not wrapped into hours: 75 gives "1:15" and 3600 gives "60:00".
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
  return text;
}

void DrawLanes(Canvas& canvas, const PlotLayout& layout) {
  for (int c = 0; c < layout.channels; ++c) {
    const int top = layout.laneTop[c];
    // The first pixel row stays background: it separates the lanes.
    canvas.Fill(layout.left, top + 1, layout.right, top + layout.laneHeight, LaneColour(c));
    // Dotted lines where octaves 1 to 7 begin (pitch 0).
    for (int octave = 1; octave <= 7; ++octave) {
      // A word with pitch 0 in the low byte and the octave in bits 8 to 10 puts the line where a
      // note of that octave would be marked.
      const int y = NoteY(layout, c, static_cast<uint16_t>(octave << 8));
      for (int x = layout.left; x < layout.right; x += 2) canvas.Set(x, y, kOctaveLine);
    }
    // Channel numbers start at 1. They are drawn in the left margin and centred on the lane, since
    // glyphs are 10 pixels high.
    canvas.Text(8, top + layout.laneHeight / 2 - 5, std::to_string(c + 1), kLabel);
  }
}

// Every row's note in every lane; the strongest mark wins where marks meet.
void DrawNotes(Canvas& canvas, const PlotLayout& layout) {
  const int channels = layout.channels;
  // The strength of the mark drawn so far at each pixel. A later mark overwrites only when its
  // volume is higher, so at equal volumes the earlier row keeps the pixel.
  std::vector<uint8_t> strength(static_cast<size_t>(layout.width) * layout.height, 0);
  // The loop steps CurrentRow through every row and calls FetchRow before reading each channel's
  // word and volume; the saved row is restored at the end.
  const uint32_t savedRow = CurrentRow.load(std::memory_order_relaxed);
  for (uint32_t r = 0; r < RowCount; ++r) {
    CurrentRow.store(r, std::memory_order_relaxed);
    FetchRow();
    const int x0 = RowX(layout, r, RowCount);
    // Each row gets at least one column. With 1000 rows over 500 columns, two rows share each
    // column and the louder one wins.
    const int x1 = std::max(RowX(layout, r + 1, RowCount), x0 + 1);
    for (int c = 0; c < channels; ++c) {
      const uint16_t word = RowWord(c);
      const uint8_t volume = RowByte(c, 4);
      // Attenuation code 3 on both sides silences the voice whatever its volume.
      const bool silent = volume == 0 || (word >> 12) == 0xF;
      if (silent) continue;
      const bool noise = (word & 0x0800) != 0;
      // Alpha runs from 0.25 toward 1.0 at volume 255, so quiet notes stay visible; volume 128
      // gives about 0.63.
      const double alpha = 0.25 + 0.75 * volume / 255.0;
      const uint8_t level = static_cast<uint8_t>(volume);
      const int y = NoteY(layout, c, word);
      const int laneTop = layout.laneTop[c] + 1;
      const int laneBottom = layout.laneTop[c] + layout.laneHeight - 1;
      // The mark is 3 pixels tall around y, clamped to the lane without its separating first row.
      for (int yy = std::max(y - 1, laneTop); yy <= std::min(y + 1, laneBottom); ++yy) {
        for (int x = x0; x < x1 && x < layout.right; ++x) {
          uint8_t& best = strength[static_cast<size_t>(yy) * layout.width + x];
          if (level <= best) continue;
          best = level;
          canvas.Set(x, yy, Blend(LaneColour(c), noise ? kNoise : kTone, alpha));
        }
      }
    }
  }
  CurrentRow.store(savedRow, std::memory_order_relaxed);
}

void DrawLoop(Canvas& canvas, const PlotLayout& layout) {
  // A dashed line of 3 pixels on and 3 off runs through the lanes and the envelope. The triangle
  // sits in the top margin, on rows laneTop[0]-6 to laneTop[0]-3, which are 7, 5, 3 and 1 pixels
  // wide.
  const int x = RowX(layout, loopRow, RowCount);
  const int bottom = layout.envelopeTop + layout.envelopeHeight;
  for (int y = layout.laneTop[0]; y < bottom; ++y)
    if ((y / 3) % 2 == 0) canvas.Set(x, y, kLoop);
  // A small downward triangle above the lanes.
  for (int row = 0; row < 4; ++row)
    for (int dx = -(3 - row); dx <= 3 - row; ++dx)
      canvas.Set(x + dx, layout.laneTop[0] - 6 + row, kLoop);
}

// Peak and RMS of each column's frames, then a band symmetric about its middle line.
void DrawEnvelope(Canvas& canvas, const PlotLayout& layout, uint64_t totalFrames) {
  const int columns = layout.right - layout.left;
  std::vector<double> sumSquares(columns, 0.0);
  std::vector<uint64_t> counts(columns, 0);
  std::vector<int> peaks(columns, 0);
  std::vector<int16_t> buffer(kBufferBytes / 2);
  uint64_t frame = 0;
  while (frame < totalFrames) {
    // AudioCallback takes a byte count at 4 bytes per stereo frame, so a full chunk is 8192 bytes.
    const uint64_t frames = std::min<uint64_t>(kBufferBytes / 4, totalFrames - frame);
    AudioCallback(nullptr, reinterpret_cast<uint8_t*>(buffer.data()), static_cast<int>(frames * 4));
    for (uint64_t i = 0; i < frames; ++i, ++frame) {
      const int left = buffer[2 * i];
      const int right = buffer[2 * i + 1];
      const int peak = std::max(std::abs(left), std::abs(right));
      // The mean of both sides' squares, so the RMS below covers left and right together.
      const double square =
          (static_cast<double>(left) * left + static_cast<double>(right) * right) / 2;
      // A frame covers the columns its time span touches (several when the song is short).
      const uint64_t first = frame * columns / totalFrames;
      // Frames map to columns by time. With 480000 frames over 400 columns, frames 0 to 1199 land
      // in column 0. With 100 frames over 400 columns, frame 0 covers columns 0 to 3.
      const uint64_t last = std::max((frame + 1) * columns / totalFrames, first + 1);
      for (uint64_t col = first; col < last && col < static_cast<uint64_t>(columns); ++col) {
        sumSquares[col] += square;
        ++counts[col];
        peaks[col] = std::max(peaks[col], peak);
      }
    }
  }
  const int top = layout.envelopeTop;
  const int half = layout.envelopeHeight / 2;
  const int middle = top + half;
  canvas.Fill(layout.left, top, layout.right, top + layout.envelopeHeight, kEnvelopeBack);
  for (int col = 0; col < columns; ++col) {
    const int x = layout.left + col;
    const double rms = counts[col] ? std::sqrt(sumSquares[col] / counts[col]) : 0.0;
    // Spans are scaled to half - 1 pixels each way. With the 64-pixel envelope, a peak of 16384
    // gives 0.5 * 31 = 15.5, rounded to 16 rows above and below the middle.
    const int peakSpan =
        static_cast<int>(std::lround(std::min(1.0, peaks[col] / 32768.0) * (half - 1)));
    const int rmsSpan = static_cast<int>(std::lround(std::min(1.0, rms / 32768.0) * (half - 1)));
    for (int dy = -peakSpan; dy <= peakSpan; ++dy) canvas.Set(x, middle + dy, kPeak);
    // RMS is drawn over the peak band, so the lighter inner band shows RMS and the darker fringe
    // shows the peak.
    for (int dy = -rmsSpan; dy <= rmsSpan; ++dy) canvas.Set(x, middle + dy, kRms);
    // A silent column's single middle pixel was just painted in the RMS colour; this line paints
    // it in the peak colour again.
    if (peakSpan == 0) canvas.Set(x, middle, kPeak);
  }
}

// Ticks every few seconds, spaced so that labels do not touch.
void DrawTimeScale(Canvas& canvas, const PlotLayout& layout, uint64_t totalFrames) {
  // 48000 frames per second, which PlotLoadedSong checks before drawing.
  const double seconds = static_cast<double>(totalFrames) / 48000.0;
  if (seconds <= 0) return;
  const double pixelsPerSecond = (layout.right - layout.left) / seconds;
  static const uint32_t kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
  uint32_t step = kSteps[std::size(kSteps) - 1];
  // Picks the first step whose ticks are at least 72 pixels apart, or one hour when none is. For
  // 516 columns over 120 seconds (4.3 px/s), 15 s gives 64.5 pixels, so the step is 30.
  for (uint32_t s : kSteps) {
    if (s * pixelsPerSecond >= 72) {
      step = s;
      break;
    }
  }
  for (uint32_t t = 0; t <= seconds; t += step) {
    const int x = layout.left + static_cast<int>(t * pixelsPerSecond);
    if (x >= layout.right) break;
    canvas.Fill(x, layout.axisTop, x + 1, layout.axisTop + 4, kLabel);
    const std::string text = ClockText(t);
    // A label is drawn only if its 8-pixel characters end within the right margin; the tick itself
    // is drawn either way.
    if (x + static_cast<int>(text.size()) * 8 <= layout.right + kRightMargin)
      canvas.Text(x + 2, layout.axisTop + 6, text, kLabel);
  }
}

// The write callback for libpng: each chunk is appended to the vector given as io pointer in
// png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Nothing is buffered outside the vector, so flushing has no work to do.
void IgnorePngFlush(png_structp) {}

bool ParseSize(const std::string& text, int least, int& value) {
  // Only digits, at most 6 of them, so atoi cannot overflow; signs, spaces and empty text are
  // refused.
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::atoi(text.c_str());
  return value >= least && value <= kMaxPlotSide;
}

}  // namespace

int MinPlotWidth() {
  // 100 pixels: the two margins plus 64 plot columns.
  return kLeftMargin + kRightMargin + 64;
}

int MinPlotHeight(int channels) {
  // The 100 fixed rows plus the least lane height for each channel.
  return kFixedHeight + channels * kPlotLaneMinHeight;
}

int DefaultPlotHeight(int channels) {
  // 60 rows per lane plus 100 fixed rows: 4 channels give 340, and ComputePlotLayout then makes
  // each lane exactly 60 rows high.
  return channels * 60 + 100;
}

bool ComputePlotLayout(int width, int height, int channels, PlotLayout& layout,
                       std::string& error) {
  if (channels < 1 || channels > 8) {
    error = "channel count " + std::to_string(channels) + " is not 1 to 8";
    return false;
  }
  const int minWidth = MinPlotWidth();
  const int minHeight = MinPlotHeight(channels);
  if (width < minWidth || width > kMaxPlotSide || height < minHeight || height > kMaxPlotSide) {
    error = "picture size " + std::to_string(width) + "x" + std::to_string(height) +
            " is outside " + std::to_string(minWidth) + "x" + std::to_string(minHeight) + " to " +
            std::to_string(kMaxPlotSide) + "x" + std::to_string(kMaxPlotSide) + " for " +
            std::to_string(channels) + " channels";
    return false;
  }
  layout = PlotLayout{};
  layout.width = width;
  layout.height = height;
  layout.channels = channels;
  layout.left = kLeftMargin;
  layout.right = width - kRightMargin;
  // Integer division, with the spare rows left at the bottom. For height 345 and 4 channels, lanes
  // are 61 rows with tops at 8, 69, 130 and 191; the envelope starts at 258 and the axis at 324.
  layout.laneHeight = (height - kFixedHeight) / channels;
  for (int c = 0; c < channels; ++c) layout.laneTop[c] = kTopMargin + c * layout.laneHeight;
  layout.envelopeTop = kTopMargin + channels * layout.laneHeight + kEnvelopeGap;
  layout.envelopeHeight = kEnvelopeHeight;
  layout.axisTop = layout.envelopeTop + kEnvelopeHeight + 2;
  return true;
}

uint32_t FrequencyIndex(uint16_t word) {
  // The low byte is the pitch and bits 8 to 10 are the octave; higher bits are ignored here.
  return PitchIndex(static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>((word >> 8) & 7));
}

int NoteY(const PlotLayout& layout, int channel, uint16_t word) {
  // Two pixels of room at either end so a 3-pixel mark stays inside its lane.
  const int top = layout.laneTop[channel] + 2;
  const int bottom = layout.laneTop[channel] + layout.laneHeight - 2;
  const double low = std::log2(static_cast<double>(kLowestIndex));
  const double high = std::log2(static_cast<double>(kHighestIndex));
  // A log scale between the lowest and highest index: 16 lands on bottom and 4088 on top. Their
  // geometric middle lands mid-lane, which is row 38 for a lane at 8 with height 60.
  const double t = (std::log2(static_cast<double>(FrequencyIndex(word))) - low) / (high - low);
  return bottom - static_cast<int>(std::lround(t * (bottom - top)));
}

int RowX(const PlotLayout& layout, uint32_t row, uint32_t rowCount) {
  const uint64_t span = static_cast<uint64_t>(layout.right - layout.left);
  // The 64-bit product keeps span * row from overflowing. A row count of zero counts as 1, and row
  // == rowCount gives the right edge. For span 516, row 50 of 200 gives left + 129.
  return layout.left + static_cast<int>(span * row / (rowCount ? rowCount : 1));
}

void StartRenderEngine() {
  ResetToStartupState();
}

bool PlotLoadedSong(int width, int height, PlotImage& image, std::string& error) {
  // Without a song buffer, or with no rows, there is nothing to draw.
  if (!SongBuffer || RowCount == 0) {
    error = "no song loaded";
    return false;
  }
  if (sampleRate != 48000) {
    error = "the synth runs at " + std::to_string(sampleRate) + " frames per second, not 48000";
    return false;
  }
  PlotLayout layout;
  // lastVoice + 1 channels must be 1 to 8 and must fit the requested size.
  if (!ComputePlotLayout(width, height, lastVoice + 1, layout, error)) return false;
  // A tick of 0 frames lets the countdown wrap: the callback then ticks every 65536 frames.
  const uint64_t framesPerTick = FramesPerTick ? FramesPerTick : 65536;
  // Takes one tick per row, so totalFrames is one pass through the song; both the envelope and the
  // time scale use it.
  const uint64_t totalFrames = static_cast<uint64_t>(RowCount) * framesPerTick;
  if (totalFrames > kMaxPlotFrames) {
    error = "the song lasts " + std::to_string(totalFrames / 48000 / 60) +
            " minutes once through; plot draws songs of up to " +
            std::to_string(kMaxPlotFrames / 48000 / 60) + " minutes";
    return false;
  }
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  Canvas canvas{image};
  // The order matters: lanes first, then notes over them, then the envelope after the engine
  // reset, and the loop marker last so it lies on top.
  canvas.Fill(0, 0, width, height, kBackground);
  DrawLanes(canvas, layout);
  DrawNotes(canvas, layout);
  ResetEngine();  // the note pass moved the row; the render starts from the top
  DrawEnvelope(canvas, layout, totalFrames);
  DrawTimeScale(canvas, layout, totalFrames);
  DrawLoop(canvas, layout);
  return true;
}

bool EncodePng(const PlotImage& image, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory for the PNG encoder";
    return false;
  }
  // libpng longjmps here on any later error. The structs are freed, and out may hold part of a
  // stream by then.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "PNG encoding failed";
    return false;
  }
  png_set_write_fn(png, &out, AppendPng, IgnorePngFlush);
  // 8-bit RGB with no interlace, so each row is width * 3 bytes taken straight from the buffer.
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, &image.rgb[static_cast<size_t>(y) * image.width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ParsePlotArgs(const std::vector<std::string>& args, PlotArgs& parsed, std::string& error) {
  parsed = PlotArgs{};
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded) {
      positional.push_back(arg);
    } else if (arg == "--") {
      // After "--", every argument is positional, even one that starts with '-'.
      optionsEnded = true;
    } else if (arg == "--width" || arg == "--height") {
      int& target = arg == "--width" ? parsed.width : parsed.height;
      // The least height depends on the song's channels: checked once it is loaded.
      const int least = arg == "--width" ? MinPlotWidth() : MinPlotHeight(1);
      if (i + 1 == args.size()) {
        error = arg + " needs a number from " + std::to_string(least) + " to " +
                std::to_string(kMaxPlotSide);
        return false;
      }
      // A later --width or --height overrides an earlier one.
      if (!ParseSize(args[++i], least, target)) {
        error = arg + " '" + args[i] + "': a number from " + std::to_string(least) + " to " +
                std::to_string(kMaxPlotSide);
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not reach this branch and is taken as a positional argument.
      error = "unknown option '" + arg + "'";
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  // Exactly two positional arguments, SONG then OUT.png, in that order.
  if (positional.size() != 2) {
    error = "expected SONG and OUT.png, got " + std::to_string(positional.size()) + " arguments";
    return false;
  }
  parsed.song = positional[0];
  parsed.out = positional[1];
  return true;
}

}  // namespace quandor::tool
