// quandor-tool play's pieces: the playlist, the stream of frames, the key decoder and the
// status display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/song_builder.h"
#include "tool/lib/play_status.h"
#include "tool/lib/play_stream.h"
#include "tool/lib/playlist.h"
#include "tool/lib/render.h"
#include "tool/lib/terminal.h"

namespace quandor::tool {
namespace {

// Digit runs compare by value, even the 23-digit run that no 64-bit integer holds; equal values
// and all other bytes fall back to byte order, so 'B' (0x42) precedes 'a' (0x61).
TEST(PlayNaturalSort, OrdersNamesAsPeopleCountThem) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"song2.sng", "song10.sng", true},
      {"song10.sng", "song2.sng", false},
      {"a.sng", "b.sng", true},
      {"track9", "track09", false},  // equal numbers: byte order decides, "track09" first
      {"track09", "track9", true},
      {"x1y2", "x1y10", true},
      {"x", "x1", true},
      {"99999999999999999999999", "100000000000000000000000", true},  // past 64 bits
      {"B.sng", "a.sng", true},                                       // bytes, not letters
      {"same", "same", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// The .sng ending matches in any case and may be the whole name, but it needs its dot and must end
// the name.
TEST(PlayNaturalSort, SongNamesInAnyCase) {
  for (const char* yes : {"a.sng", "B.SNG", "c.Sng", ".sng"}) EXPECT_TRUE(IsSongName(yes)) << yes;
  for (const char* no : {"a.sngx", "sng", "a.snd", "a.sng.txt", ""}) EXPECT_FALSE(IsSongName(no));
}

// Makes a unique directory under /tmp, adds empty files and subdirectories inside it, and deletes
// the whole tree through the shell when destroyed.
struct TempTree {
  std::string root;
  TempTree() {
    char pattern[] = "/tmp/playlist.XXXXXX";
    root = mkdtemp(pattern);
  }
  ~TempTree() { std::system(("rm -rf '" + root + "'").c_str()); }
  void File(const std::string& name) {
    FILE* f = std::fopen((root + "/" + name).c_str(), "w");
    std::fclose(f);
  }
  void Dir(const std::string& name) { mkdir((root + "/" + name).c_str(), 0755); }
};

// Without recursion only top-level songs come back, song2 before song10 and the .SNG name
// included. With recursion album1's files come first, a and b before disc2. The hidden .sng and
// notes.txt appear in neither.
TEST(PlayPlaylist, DirectoriesInNaturalOrderRecursiveOnRequest) {
  TempTree t;
  t.File("song10.sng");
  t.File("song2.SNG");
  t.File("notes.txt");
  t.File(".hidden.sng");
  t.Dir("album1");
  t.File("album1/b.sng");
  t.File("album1/a.sng");
  t.Dir("album1/disc2");
  t.File("album1/disc2/z.sng");
  std::vector<PlaylistProblem> problems;
  const std::string r = t.root;
  EXPECT_EQ(BuildPlaylist({r}, false, problems),
            (std::vector<std::string>{r + "/song2.SNG", r + "/song10.sng"}));
  EXPECT_EQ(
      BuildPlaylist({r}, true, problems),
      (std::vector<std::string>{r + "/album1/a.sng", r + "/album1/b.sng", r + "/album1/disc2/z.sng",
                                r + "/song2.SNG", r + "/song10.sng"}));
  EXPECT_TRUE(problems.empty());
  // Files are taken as given, in the order given, whatever their name; missing ones reported.
  EXPECT_EQ(BuildPlaylist({r + "/notes.txt", r + "/missing.sng", r + "/album1"}, false, problems),
            (std::vector<std::string>{r + "/notes.txt", r + "/album1/a.sng", r + "/album1/b.sng"}));
  // problems is never cleared, and the earlier calls added nothing, so the missing file is the
  // only entry. It is left out of the list, while the named directory is listed without disc2.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].path, r + "/missing.sng");
  EXPECT_EQ(problems[0].reason, "No such file or directory");
}

TEST(PlayPlaylist, ShuffleRepeatsWithItsSeed) {
  std::vector<std::string> base;
  for (int i = 0; i < 20; ++i) base.push_back("s" + std::to_string(i));
  auto shuffled = [&](uint64_t seed) {
    std::vector<std::string> v = base;
    ShufflePlaylist(v, seed);
    return v;
  };
  EXPECT_EQ(shuffled(7), shuffled(7));
  EXPECT_NE(shuffled(7), shuffled(8));
  EXPECT_NE(shuffled(7), base);
  std::vector<std::string> sorted = shuffled(7);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> want = base;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);  // a permutation: nothing lost or doubled
}

// TuneRows gives 6 bytes per cell, row by row. The first two form the 16-bit word in little-endian
// order, and the next four fill the remaining cell fields in turn.
std::vector<uint8_t> SmallSong(uint8_t channels, uint32_t rows, uint32_t loopRow, uint32_t seed) {
  test::SongRecipe r;
  r.channels = channels;
  r.rowsPerSecond = 50;
  r.loopRow = loopRow;
  const std::vector<uint8_t> data = test::TuneRows(rows, channels, seed);
  for (uint32_t i = 0; i < rows; ++i) {
    std::vector<test::Cell> row;
    for (uint8_t c = 0; c < channels; ++c) {
      const uint8_t* p = &data[(i * channels + c) * 6];
      row.push_back({static_cast<uint16_t>(p[0] | p[1] << 8), p[2], p[3], p[4], p[5]});
    }
    r.rows.push_back(row);
  }
  return test::BuildSongBytes(r);
}

// The song rendered alone through the API, faded as render --fade does.
std::vector<int16_t> Alone(const std::vector<uint8_t>& bytes, int loops, uint64_t fade) {
  // Sets the loop count before reading the length, renders that many frames of two samples each,
  // then fades the whole render as one buffer starting at frame 0.
  quandor_song* s = quandor_open_memory(bytes.data(), bytes.size(), nullptr);
  quandor_set_repeat(s, loops);
  const uint64_t total = quandor_get_length(s);
  std::vector<int16_t> out(2 * total);
  EXPECT_EQ(quandor_render(s, out.data(), total), total);
  quandor_close(s);
  ApplyFade(out.data(), static_cast<uint32_t>(total), 0, total, fade);
  return out;
}

// Song a has 2 channels and 40 rows and loops to row 10; b has 3 channels and 25 rows and loops to
// row 0. The stream must be a then b as rendered alone, with nothing lost or repeated at the join.
TEST(PlayStream, SongsFollowEachOtherWithTheirLoopsAndFades) {
  const std::vector<uint8_t> a = SmallSong(2, 40, 10, 1), b = SmallSong(3, 25, 0, 2);
  PlayLength length;
  length.loops = 2;
  length.fadeFrames = 3000;
  PlayTone tone;
  std::string error;
  PlayStream s;
  s.queue[s.queued++] = OpenQueuedSong(0, a, length, tone, error);
  s.queue[s.queued++] = OpenQueuedSong(1, b, length, tone, error);
  s.lastQueued = true;
  std::vector<int16_t> want = Alone(a, 2, 3000), second = Alone(b, 2, 3000);
  want.insert(want.end(), second.begin(), second.end());
  std::vector<int16_t> got;
  // Odd buffer sizes, so song boundaries fall inside buffers.
  std::vector<int16_t> buffer(2 * 777);
  // Every call before the end must fill all 777 frames; only the call that sets finished may
  // return fewer, possibly none.
  for (;;) {
    const size_t n = StreamRender(&s, buffer.data(), 777);
    got.insert(got.end(), buffer.begin(), buffer.begin() + 2 * n);
    if (s.finished) break;
    ASSERT_EQ(n, 777u);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(s.retiredCount, 2u);
  for (size_t i = 0; i < s.retiredCount; ++i) CloseQueuedSong(s.retired[i]);
}

// With nothing queued the stream renders no frames, and it reports finished only once lastQueued
// says no song will follow.
TEST(PlayStream, AnEmptyQueueStallsUntilTheLastSongIsKnown) {
  PlayStream s;
  int16_t buffer[2 * 64];
  EXPECT_EQ(StreamRender(&s, buffer, 64), 0u);
  EXPECT_FALSE(s.finished);  // the main thread has not opened the next song yet
  s.lastQueued = true;
  EXPECT_EQ(StreamRender(&s, buffer, 64), 0u);
  EXPECT_TRUE(s.finished);
}

TEST(PlayStream, RefusedSongsSayWhy) {
  std::string error;
  const std::vector<uint8_t> bad = {'N', 'O', 'T'};
  EXPECT_EQ(OpenQueuedSong(0, bad, PlayLength{}, PlayTone{}, error), nullptr);
  EXPECT_NE(error.find("QTN"), std::string::npos) << error;
}

// Gain is in dB: +6 dB scales by about 1.995, so 1000 becomes 1995, while 30000 would pass 59000
// and is held at 32767, and -30000 at -32768.
TEST(PlayStream, VolumeStage) {
  int16_t frames[] = {1000, -1000, 30000, -30000};
  int16_t same[] = {1000, -1000, 30000, -30000};
  ApplyVolume(frames, 2, 0);
  EXPECT_TRUE(std::equal(frames, frames + 4, same));  // 0 dB is the engine's output unchanged
  ApplyVolume(frames, 2, 6);
  EXPECT_EQ(frames[0], 1995);
  EXPECT_EQ(frames[1], -1995);
  EXPECT_EQ(frames[2], 32767);  // clipped, not wrapped
  EXPECT_EQ(frames[3], -32768);
}

// pending keeps an escape sequence that may go on in the next read. With flush, no more bytes will
// come, so a lone ESC or ESC [ becomes Escape. ESC [ and ESC O both give arrows, a modifier is
// ignored, and ESC before an unrelated byte gives Escape then that byte.
TEST(PlayKeys, DecodesCharactersArrowsAndEscape) {
  struct Case {
    std::string bytes;
    bool flush;
    std::vector<int> keys;
    std::string pending;
  } cases[] = {
      {"n 1q", false, {'n', ' ', '1', 'q'}, ""},
      {"\033[C\033[D\033[A\033[B", false, {kKeyRight, kKeyLeft, kKeyUp, kKeyDown}, ""},
      {"\033OC", false, {kKeyRight}, ""},     // application cursor mode
      {"\033[1;2C", false, {kKeyRight}, ""},  // with a modifier
      {"\033", false, {}, "\033"},            // may be the start of an arrow
      {"\033", true, {kKeyEscape}, ""},       // nothing followed: Escape
      {"\033[", true, {kKeyEscape}, ""},
      {"\033x", false, {kKeyEscape, 'x'}, ""},
      {"\033[5~n", false, {'n'}, ""},  // other function keys do nothing
  };
  for (const Case& c : cases) {
    std::string pending;
    EXPECT_EQ(DecodeKeys(pending, c.bytes, c.flush), c.keys) << c.bytes.substr(1);
    EXPECT_EQ(pending, c.pending);
  }
  std::string pending;  // a sequence split over two reads
  EXPECT_TRUE(DecodeKeys(pending, "\033[", false).empty());
  EXPECT_EQ(DecodeKeys(pending, "D", false), std::vector<int>{kKeyLeft});
}

// At 48000 frames a second, 48000 * 75 + 4800 * 3 frames is 75.3 s, shown as 1:15.3, and 125 s
// shows as 2:05.0. Only the third channel has its flag set. Each shade character takes three bytes
// in UTF-8 but one column.
StatusView Sample() {
  StatusView v;
  v.position = 3;
  v.count = 12;
  v.file = "songs/demo.sng";
  v.message =
      "DEMO \u2592\u2593 a message longer than any terminal is wide, " + std::string(150, 'x');
  v.frame = 48000 * 75 + 4800 * 3;
  v.length = 48000 * 125;
  v.loopsDone = 1;
  v.loops = 2;
  for (int c = 0; c < 8; ++c) v.channels.push_back({static_cast<uint8_t>(c * 32), "C#4", c == 2});
  return v;
}

// Every line must stay under the width counted in columns, not bytes, at widths from 20 to 300,
// with a message far longer than any of them.
TEST(PlayStatus, FitsTheWidthAndShowsTheState) {
  for (int columns : {20, 80, 120, 300}) {
    StatusView v = Sample();
    v.paused = true;
    for (const std::string& line : StatusLines(v, columns))
      EXPECT_LT(CountColumns(line), static_cast<size_t>(std::max(columns, 20))) << line;
  }
  StatusView v = Sample();
  v.paused = true;
  const std::vector<std::string> lines = StatusLines(v, 80);
  EXPECT_EQ(lines[0], "3/12  songs/demo.sng  [paused]");
  EXPECT_EQ(lines[2].rfind("1:15.3 / 2:05.0  loop 1/2", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3 + 2], "3 --- muted");
  EXPECT_EQ(lines[3 + 1].rfind("2 C#4 ", 0), 0u);
  // The message scrolls by whole characters (the shades are one column each).
  v.scroll = 5;
  // Scroll 5 drops DEMO and its space, so the line begins on the first shade, kept whole.
  EXPECT_EQ(StatusLines(v, 80)[1].rfind("\u2592\u2593 a message", 0), 0u) << StatusLines(v, 80)[1];
  // A file name cannot move the cursor or change colours.
  v.file = "evil\033[2J\n\xff.sng";
  // The ESC, the newline and byte 0xFF each become one question mark, so no control reaches the
  // terminal.
  EXPECT_EQ(StatusLines(v, 80)[0], "3/12  evil?[2J??.sng  [paused]");
}

// Shows minutes, seconds and tenths, with tenths cut, not rounded: 61 s plus 4799 frames is
// 61.09998 s, shown as 1:01.0. Minutes never roll into hours.
TEST(PlayStatus, Positions) {
  EXPECT_EQ(FormatPosition(0), "0:00.0");
  EXPECT_EQ(FormatPosition(48000 * 61 + 4799), "1:01.0");
  EXPECT_EQ(FormatPosition(48000ull * 3600), "60:00.0");
  EXPECT_EQ(FormatPosition(UINT64_MAX), "forever");
}

}  // namespace
}  // namespace quandor::tool
