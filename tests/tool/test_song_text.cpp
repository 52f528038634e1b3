// The song text form: dump then build round trips, what the notation means, and the mistakes
// build reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "song/song.h"
#include "tests/support/song_builder.h"
#include "tool/lib/aplib_pack.h"
#include "tool/lib/song_text.h"

namespace quandor::tool {
namespace {

using test::Cell;
using test::SongRecipe;

// Cells that reach every field's whole range: all pitch words (marks, noise, octaves), bytes.
std::vector<std::vector<Cell>> VariedRows(int rows, int channels, uint32_t seed) {
  // Rows times channels default cells; the loops below overwrite every field of each one.
  std::vector<std::vector<Cell>> out(rows, std::vector<Cell>(channels));
  // The generator's state. A seed always gives the same cells, so a failing case can be run again
  // as it was.
  uint32_t x = seed;
  auto next = [&x] {
    // A linear congruential step; the uint32_t arithmetic wraps modulo 2^32.
    x = x * 1664525u + 1013904223u;
    // The low bits of such a generator repeat with short periods, so they are dropped. The casts
    // below then keep state bits 8..23 for the word and bits 8..15 for each byte.
    return x >> 8;
  };
  for (auto& row : out)
    for (Cell& c : row) {
      // All 16 bits vary, not only the pitch, so the marks and noise bits above it are dumped and
      // parsed too.
      c.word = static_cast<uint16_t>(next());
      c.pulseWidth = static_cast<uint8_t>(next());
      c.waveform = static_cast<uint8_t>(next());
      c.volume = static_cast<uint8_t>(next());
      c.cutoff = static_cast<uint8_t>(next());
    }
  return out;
}

// The 256 byte values in order, NUL, quote and backslash among them, so a message needs every kind
// of escape.
std::string EveryByte() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// EXPECT_TRUE rather than ASSERT so that the test goes on. When printing fails, whatever is left
// in text is returned and the byte comparison fails after it.
std::string Dump(const std::vector<uint8_t>& bytes) {
  std::string text, error;
  EXPECT_TRUE(PrintSongText(bytes.data(), bytes.size(), text, error)) << error;
  return text;
}

// Each TextError is reported as line:column with the whole text, which shows where a round trip
// broke. The bytes are returned even when parsing fails.
std::vector<uint8_t> Build(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::vector<TextError> errors;
  bool ok = ParseSongText(text, bytes, errors);
  EXPECT_TRUE(ok);
  for (const TextError& e : errors)
    ADD_FAILURE() << e.line << ":" << e.column << ": " << e.message << "\n" << text;
  return bytes;
}

// One song recipe per case; name becomes the test's name through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
struct RoundTripCase {
  const char* name;
  int channels;
  bool interleaved;
  uint8_t extraFlags;
  uint16_t rate;
  uint32_t loop;
  std::string message;
  uint32_t unpackedSize;
  std::vector<uint8_t> tail;
  int rows;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DumpThenBuildGivesTheSameBytes) {
  const RoundTripCase& c = GetParam();
  SongRecipe recipe;
  recipe.channels = static_cast<uint8_t>(c.channels);
  recipe.interleaved = c.interleaved;
  recipe.extraFlags = c.extraFlags;
  recipe.rowsPerSecond = c.rate;
  recipe.loopRow = c.loop;
  recipe.message = c.message;
  recipe.unpackedSize = c.unpackedSize;
  recipe.tail = c.tail;
  // The seed depends on the case's shape, so cases get different cells: for example 40 rows and 1
  // channel give 40 * 31 + 1 = 1241.
  recipe.rows = VariedRows(c.rows, c.channels, static_cast<uint32_t>(c.rows * 31 + c.channels));
  const std::vector<uint8_t> bytes = test::BuildSongBytes(recipe);
  // The player must accept the song first, so a recipe the player refuses is not blamed on the
  // text form.
  ASSERT_TRUE(test::LoadBytes(bytes)) << LoadError;
  const std::string text = Dump(bytes);
  // Byte for byte: the text must carry the tail, spare flag bits and unpacked size too, even where
  // the player does not use them.
  EXPECT_EQ(Build(text), bytes) << text;
}

// Each case covers one edge. Eight channels of 6-byte records make a 48-byte row, so a 47-byte
// tail is the longest that is not a whole row. A rate of 65535 is the largest uint16_t.
// LongMessage needs an escape for each of its 1000 quotes and for its backslash and newline.
INSTANTIATE_TEST_SUITE_P(
    Songs, RoundTrip,
    testing::Values(
        RoundTripCase{"OneChannelInterleaved", 1, true, 0, 50, 0, "", 0, {}, 40},
        RoundTripCase{"OneChannelPlanar", 1, false, 0, 50, 3, "hi ", 0, {}, 17},
        RoundTripCase{"EightChannelsInterleaved", 8, true, 0, 70, 5, "", 0, {}, 33},
        RoundTripCase{"EightChannelsPlanar", 8, false, 0, 60, 32, "", 0, {}, 33},
        RoundTripCase{"InterleavedTail", 3, true, 0, 50, 0, "", 0, {1, 2, 3, 0xFF, 0}, 5},
        RoundTripCase{"PlanarTail", 2, false, 0, 50, 1, "", 0, {0xAA, 0, 0x55}, 6},
        RoundTripCase{"LongestTail", 8, false, 0, 50, 0, "", 0, std::vector<uint8_t>(47, 0x7E), 2},
        RoundTripCase{"FlagBit5", 2, true, 0x20, 50, 0, "", 0, {}, 3},
        RoundTripCase{"FlagBit7", 2, false, 0x80, 50, 0, "", 0, {}, 3},
        RoundTripCase{"FlagBits5And7", 4, true, 0xA0, 65535, 0, "", 0, {}, 3},
        RoundTripCase{"OddUnpackedSize", 4, true, 0, 1, 0, "", 0xDEADBEEF, {}, 3},
        RoundTripCase{"EveryMessageByte", 2, true, 0, 50, 0, EveryByte(), 0, {}, 2},
        RoundTripCase{
            "LongMessage", 1, false, 0, 50, 0, std::string(1000, '"') + "\\\n", 7, {9}, 2}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// The loaded image of a song: header and message followed by the depacked row data.
std::vector<uint8_t> LoadedImage(const std::vector<uint8_t>& bytes) {
  // LoadBytes fills SongBuffer and SongSize. The test compares these images rather than the song
  // files.
  EXPECT_TRUE(test::LoadBytes(bytes)) << LoadError;
  return std::vector<uint8_t>(SongBuffer, SongBuffer + SongSize);
}

TEST(RoundTripCompressed, GivesTheSameHeaderAndRows) {
  // Compression is checked in both layouts.
  for (bool interleaved : {true, false}) {
    SongRecipe recipe;
    recipe.channels = 3;
    recipe.interleaved = interleaved;
    recipe.extraFlags = 0x80;
    recipe.loopRow = 4;
    recipe.message = "packed ";
    recipe.rows = VariedRows(20, 3, 7);
    recipe.tail = {5, 6, 7};
    // The rows in the recipe's layout, with the tail added after them, so that the tail is packed
    // along with the rows.
    std::vector<uint8_t> rowData = test::BuildRowData(recipe);
    rowData.insert(rowData.end(), recipe.tail.begin(), recipe.tail.end());
    // The depacked length: 20 rows of 3 channels of 6 bytes make 360 bytes, plus the 3 tail bytes,
    // so 363.
    recipe.unpackedSize = static_cast<uint32_t>(rowData.size());
    // 0x40 marks a packed payload; with the 0x80 spare bit above, the flags hold 0xC0.
    recipe.extraFlags |= 0x40;
    // With no rows, the packed stream given as the tail is the whole payload after the header and
    // message.
    recipe.rows.clear();
    recipe.tail = PackAplib(rowData.data(), rowData.size());
    recipe.tail.insert(recipe.tail.end(), {0xDE, 0xAD});  // after the end marker: never read
    const std::vector<uint8_t> packed = test::BuildSongBytes(recipe);

    const std::string text = Dump(packed);
    // The dump must state that the song is compressed; without that, the rebuilt song would lose
    // flag 0x40.
    EXPECT_NE(text.find("compression on"), std::string::npos);
    const std::vector<uint8_t> rebuilt = Build(text);
    // Byte 3 holds the flags and the channel count, so this checks that compression and spare bits
    // survive.
    EXPECT_EQ(rebuilt[3], packed[3]);
    // The player sees the same header, message, rows and tail, whatever the packed bytes are.
    EXPECT_EQ(LoadedImage(rebuilt), LoadedImage(packed));
    // Dumping the rebuilt song gives the same text again, so text that has passed through the tool
    // once stays as it is.
    EXPECT_EQ(Dump(rebuilt), text);
  }
}

// The input mixes CRLF and LF endings, comment lines, loose spacing around '|', single hex digits
// and '.' ditto values.
TEST(SongText, CellNotationSetsTheRecordBytes) {
  // Fields in the strips' order: waveform, volume, pulse width, cutoff.
  const std::vector<uint8_t> bytes = Build(
      "channels 2\r\n"
      "# a comment\n"
      "rows\n"
      "(1A0> * 01 02 03 04 |  C-4   00 C0 80 FF\n"
      "\t# comment between rows\n"
      "[7FF]*  . 7f . . | .\n"
      ". | <000 F 0 1 2\n");
  ASSERT_TRUE(test::LoadBytes(bytes)) << LoadError;
  ASSERT_EQ(RowCount, 3u);
  // The records start right after the header; this song has no message.
  const uint8_t* rows = SongBuffer + headerSize;
  // Per channel: the pitch word low byte first, then pulse width, waveform, volume and cutoff. The
  // text gives the bytes as waveform, volume, pulse, cutoff, so "01 02 03 04" is stored as 03 01
  // 02 04. A plain C-4 (0x406) gets 0xF0 added to its high byte, giving 06 F4; marks change those
  // upper bits instead (0x1A0 gives A0 69). A lone '.' repeats the whole cell above it.
  const std::vector<uint8_t> expected = {
      0xA0, 0x69, 0x03, 0x01, 0x02, 0x04, 0x06, 0xF4, 0x80, 0x00, 0xC0, 0xFF,  // row 0
      0xFF, 0x0F, 0x03, 0x01, 0x7F, 0x04, 0x06, 0xF4, 0x80, 0x00, 0xC0, 0xFF,  // row 1
      0xFF, 0x0F, 0x03, 0x01, 0x7F, 0x04, 0x00, 0xB0, 0x01, 0x0F, 0x00, 0x02,  // row 2
  };
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 36), expected);
}

TEST(SongText, HeaderLinesSetTheHeader) {
  // "rate 0x46" shows that header values may be written in hex. The two message lines join into 6
  // bytes: a, NUL, backslash, space, b, newline. The two tail lines join into 01 02.
  const std::vector<uint8_t> bytes = Build(
      "rate 0x46\nloop 1\nlayout planar\ncompression off\nchannels 1\nspare-flags 0x20\n"
      "unpacked 12345\nmessage \"a\\x00\\\\\"\nmessage \" b\\n\"\ntail 01\ntail 02\n"
      "rows\n000 00 00 00 00\n001 00 00 00 00\n");
  // Bytes 0 to 2 are the magic. Byte 3 is 0x21: 1 channel plus spare bit 0x20, with no layout or
  // compression bit. Then come rate 70 in two little-endian bytes, the loop row in four, the
  // message length 6 in two, and 12345 = 0x3039 in four, followed by the message.
  const std::vector<uint8_t> header = {'Q', 'T',  'N',  0x21, 70, 0,   1, 0,    0,   0,   6,
                                       0,   0x39, 0x30, 0,    0,  'a', 0, '\\', ' ', 'b', '\n'};
  ASSERT_GE(bytes.size(), header.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + header.size()), header);
  // Planar: the high byte plane (no marks: codes 3), then the low byte plane; the tail after
  // plane 5.
  const std::vector<uint8_t> rows = {0xF0, 0xF0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};
  // Two rows of one channel make six planes of 2 bytes each, 12 bytes in all. The 2 tail bytes
  // follow them, making 14.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + header.size(), bytes.end()), rows);
}

// Each case makes one change to a good song of 2 channels and 3 rows. A header is 16 bytes and a
// row 12, so "no whole row" leaves 11 row bytes. Loop row 3 equals the row count. Byte 11 is the
// high byte of the message length, so 1 claims 256 bytes that are not there. Byte 12 is the low
// byte of the unpacked size, so the last case fails on the stream and not on a zero size.
TEST(SongText, DumpRefusesWhatThePlayerRefuses) {
  SongRecipe good;
  good.channels = 2;
  good.rows = VariedRows(3, 2, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto with = [&](auto change) {
    // A fresh copy of the good song for each case, so the changes never pile up.
    std::vector<uint8_t> b = test::BuildSongBytes(good);
    change(b);
    return b;
  };
  const std::vector<Case> cases = {
      {"magic", with([](auto& b) { b[0] = 'q'; })},
      {"short header", with([](auto& b) { b.resize(12); })},
      {"no channels", with([](auto& b) { b[3] = 0x10; })},
      {"nine channels", with([](auto& b) { b[3] = 0x19; })},
      {"rate 0", with([](auto& b) { b[4] = b[5] = 0; })},
      {"loop at row count", with([](auto& b) { b[6] = 3; })},
      {"no whole row", with([](auto& b) { b.resize(16 + 11); })},
      {"message past the end", with([](auto& b) { b[11] = 1; })},
      {"compressed, unpacked size 0", with([](auto& b) { b[3] |= 0x40; })},
      {"compressed, bad stream", with([](auto& b) { b[3] |= 0x40, b[12] = 36; })},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_FALSE(test::LoadBytes(c.bytes)) << c.name;
    EXPECT_FALSE(PrintSongText(c.bytes.data(), c.bytes.size(), text, error)) << c.name;
    // Every refusal carries a reason.
    EXPECT_FALSE(error.empty()) << c.name;
    // Nothing is printed for a refused song, not even its header lines.
    EXPECT_TRUE(text.empty()) << c.name;
  }
}

TEST(NoteNames, MapToTheNearestPitchByte) {
  // Expected words from floor((256 + p) * 2^(octave - 4)) Hz against 440 * 2^((n - 57) / 12).
  struct Case {
    const char* name;
    uint16_t word;
  };
  const Case cases[] = {
      {"A-4", 0x4B8},  // 440 Hz exactly at p = 184
      {"C-4", 0x406},  // 261.63 -> 262
      {"C-5", 0x506},  // 523.25 -> 524 (p = 5 gives 522)
      {"F#3", 0x372},  // 185.00 -> 185 at p = 114 and 115: the one nearer 113.99
      {"A-2", 0x2B8},  // 110 Hz at p = 184..187: 184 is exact
      {"A#2", 0x2D4},  // 116.54 -> 117 (p = 212..215) beats 116
      {"C-0", 0x006},  // 16.35 -> 16; p = 5.6 ideally
      {"B-7", 0x7EE},  // 3951.07 -> 3952
      {"G-3", 0x388},  // 196.00 -> 196 at p = 136
  };
  // The comments beside the cases give, for each note, the pitch byte and why it wins.
  for (const Case& c : cases) {
    uint16_t word = 0;
    EXPECT_TRUE(NoteToPitchWord(c.name, word)) << c.name;
    EXPECT_EQ(word, c.word) << c.name;
  }
  // Any case, and flats beside sharps, name the same words.
  const std::pair<const char*, const char*> same[] = {
      {"c-4", "C-4"}, {"Db4", "C#4"}, {"db4", "C#4"}, {"DB4", "C#4"}, {"Bb2", "A#2"},
      {"gb3", "F#3"}, {"Ab0", "G#0"}, {"a#7", "A#7"}, {"Eb5", "D#5"}, {"b-7", "B-7"}};
  for (const auto& [name, canonical] : same) {
    // a and b start out different, so their equality shows that both calls wrote a word.
    uint16_t a = 0, b = 1;
    EXPECT_TRUE(NoteToPitchWord(name, a)) << name;
    EXPECT_TRUE(NoteToPitchWord(canonical, b)) << canonical;
    EXPECT_EQ(a, b) << name;
  }
  // Refused: letters and accidentals that name no note (H, E#, B#, Cb, Fb), octave 8, a missing or
  // wrong accidental, an extra digit, empty text, and Db8, which would be C#8, above the highest
  // octave.
  for (const char* bad :
       {"H-4", "E#4", "B#2", "C-8", "C4", "Cb4", "Fb3", "C-44", "", "Db8", "h-4", "C+4"}) {
    uint16_t word = 0;
    EXPECT_FALSE(NoteToPitchWord(bad, word)) << bad;
  }
}

struct ErrorCase {
  const char* name;
  std::string text;
  int line;
  int column;
  std::string message;  // a part of the message
};

class BuildErrors : public testing::TestWithParam<ErrorCase> {};

// Each text has exactly one mistake. Lines and columns count from 1, and a failed build leaves
// bytes empty.
TEST_P(BuildErrors, ReportLineAndColumnAndBuildNothing) {
  const ErrorCase& c = GetParam();
  std::vector<uint8_t> bytes;
  std::vector<TextError> errors;
  EXPECT_FALSE(ParseSongText(c.text, bytes, errors));
  EXPECT_TRUE(bytes.empty());
  ASSERT_EQ(errors.size(), 1u) << errors[0].message;
  EXPECT_EQ(errors[0].line, c.line) << errors[0].message;
  EXPECT_EQ(errors[0].column, c.column) << errors[0].message;
  EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
}

// A valid one-channel cell of 15 characters; the expected columns below are counted from its
// length.
const std::string kRow = "C-4 00 C0 80 FF";

// Columns count bytes. In "C-4 00 G0" the bad byte starts at 8. With " | " after kRow the bar is
// at 17. A missing column is reported just past the row, at 16. The '*' mark is not a value, so a
// sixth value at 19 is reported. A '#' right after FF starts no comment, so x at 18 becomes a
// sixth value. Header value errors point at the value: "rate 0" at 6, and a missing value just
// past the word, at 5. One error is expected even where later lines are wrong too.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, BuildErrors,
    testing::Values(
        ErrorCase{"WrongNote", "rows\n" + kRow + "\nH-4 00 C0 80 FF\n", 3, 1, "wrong note 'H-4'"},
        ErrorCase{"WrongNoteInMarks", "rows\n[E#4] 00 C0 80 FF\n", 2, 2, "wrong note 'E#4'"},
        ErrorCase{"NoteOctaveTooHigh", "rows\n  C-8 00 C0 80 FF\n", 2, 3, "wrong note 'C-8'"},
        ErrorCase{"PitchAbove7FF", "rows\n[800] 00 C0 80 FF\n", 2, 2, "wrong hex value '800'"},
        ErrorCase{"PitchNotHex", "rows\n1X0 00 C0 80 FF\n", 2, 1, "wrong hex value '1X0'"},
        ErrorCase{"ByteNotHex", "rows\nC-4 00 G0 80 FF\n", 2, 8, "wrong hex value 'G0'"},
        ErrorCase{"ByteTooLong", "rows\nC-4 00 C0 100 FF\n", 2, 11, "wrong hex value '100'"},
        ErrorCase{"TooManyColumns", "channels 1\nrows\n" + kRow + " | " + kRow + "\n", 3, 17,
                  "too many columns"},
        ErrorCase{"TooFewColumns", "channels 2\nrows\n" + kRow + "\n", 3, 16, "too few columns"},
        ErrorCase{"ColumnsChange", "rows\n" + kRow + "|" + kRow + "\n" + kRow + "\n", 3, 16,
                  "too few columns"},
        ErrorCase{"TooFewValues", "rows\nC-4 00 C0 80\n", 2, 1, "4 values, 5 expected"},
        ErrorCase{"TooManyValues", "rows\nC-4 * 00 C0 80 FF 00\n", 2, 19, "6 values"},
        ErrorCase{"EmptyCell", "channels 2\nrows\n" + kRow + "|  \n", 3, 17, "empty cell"},
        ErrorCase{"UnknownHeaderLine", "rate 50\n  tempo 120\nrows\n" + kRow + "\n", 2, 3,
                  "unknown header line 'tempo'"},
        ErrorCase{"RowBeforeRowsLine", kRow + "\nrows\n" + kRow + "\n", 1, 1,
                  "a row before the 'rows' line"},
        ErrorCase{"ManyRowsBeforeRowsLine",
                  "rate 50\n" + kRow + "\n" + kRow + "|" + kRow + "\n. | .\n[1A0]\n", 2, 1,
                  "a row before the 'rows' line"},
        ErrorCase{"MisspeltRows", "rate 50\nrow\n" + kRow + "\n. | H-4 00\n.\n" + kRow + "\n", 2, 1,
                  "unknown header line 'row' (did you mean 'rows'?)"},
        ErrorCase{"MisspeltRate", "Rate 50\nrows\n" + kRow + "\n", 1, 1,
                  "unknown header line 'Rate' (did you mean 'rate'?)"},
        ErrorCase{"FlatOfC", "rows\n[Cb4] 00 C0 80 FF\n", 2, 2, "wrong note 'Cb4'"},
        ErrorCase{"CommentNeedsABlank", "rows\nC-4 00 C0 80 FF# x\n", 2, 18, "6 values"},
        ErrorCase{"BomOnlyAtTheStart", "rate 50\n\xEF\xBB\xBFrows\n" + kRow + "\n", 2, 1,
                  "unknown header line"},
        ErrorCase{"WrongLayout", "layout diagonal\nrows\n" + kRow + "\n", 1, 8,
                  "wrong layout 'diagonal'"},
        ErrorCase{"RateZero", "rate 0\nrows\n" + kRow + "\n", 1, 6, "wrong rate '0'"},
        ErrorCase{"RateTooHigh", "rate 65536\nrows\n" + kRow + "\n", 1, 6, "wrong rate"},
        ErrorCase{"NineChannels", "channels 9\nrows\n" + kRow + "\n", 1, 10, "wrong channels"},
        ErrorCase{"SpareFlagsOtherBits", "spare-flags 0x40\nrows\n" + kRow + "\n", 1, 13,
                  "wrong spare-flags"},
        ErrorCase{"GivenTwice", "rate 50\nrate 60\nrows\n" + kRow + "\n", 2, 1, "given twice"},
        ErrorCase{"MissingValue", "loop\nrows\n" + kRow + "\n", 1, 5, "takes one value"},
        ErrorCase{"NoRowsLine", "rate 50\n", 2, 1, "no 'rows' line"},
        ErrorCase{"NoRows", "rate 50\nrows\n# none\n", 2, 1, "no rows"},
        ErrorCase{"DittoInFirstRow", "rows\nC-4 00 . 80 FF\n", 2, 8, "nothing above"},
        ErrorCase{"WholeDittoInFirstRow", "rows\n .\n", 2, 2, "nothing above"},
        ErrorCase{"LoopNotBelowRowCount", "loop 2\nrows\n" + kRow + "\n" + kRow + "\n", 1, 6,
                  "loop row 2 is not below the row count 2"},
        ErrorCase{"TailAWholeRow", "tail 1 2 3\ntail 4 5 6\nrows\n" + kRow + "\n", 1, 1,
                  "tail of 6 bytes"},
        ErrorCase{"TailNotHex", "tail 01 0x2\nrows\n" + kRow + "\n", 1, 9, "wrong hex value"},
        ErrorCase{"UnpackedWhenCompressed", "compression on\nunpacked 6\nrows\n" + kRow + "\n", 2,
                  1, "'unpacked'"},
        ErrorCase{"MessageWrongEscape", "message \"ab\\q\"\nrows\n" + kRow + "\n", 1, 12,
                  "wrong escape"},
        ErrorCase{"MessageShortHexEscape", "message \"\\x4\"\nrows\n" + kRow + "\n", 1, 10,
                  "wrong escape"},
        ErrorCase{"MessageNotClosed", "message \"abc\nrows\n" + kRow + "\n", 1, 13,
                  "no closing quote"},
        ErrorCase{"MessageNotQuoted", "message abc\nrows\n" + kRow + "\n", 1, 9, "double quotes"},
        ErrorCase{
            "MessageTooLong",
            "message \"" + std::string(65519, 'x') + "\"\nmessage \"y\"\nrows\n" + kRow + "\n", 2,
            9, "longer than 65519"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Ways of writing a song that people use by hand, each against the plain form.
TEST(SongText, HandWrittenFormsBuildTheSameBytes) {
  // The '#' inside the quoted message is message text, so each form below must keep it.
  const std::string plain =
      "rate 50\nmessage \"a#b\"\nrows\n[C-4] 00 C0 80 FF | (A#2> * 01 02 03 04\n"
      "[C#4] 00 C0 80 FF | .\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + plain},
      {"comments after cells",
       "rate 50 # per second\nmessage \"a#b\" # not a comment inside\nrows # here\n"
       "[C-4] 00 C0 80 FF | (A#2> * 01 02 03 04 # first\n[C#4] 00 C0 80 FF | . #second\n"},
      {"lower-case notes",
       "rate 50\nmessage \"a#b\"\nrows\n[c-4] 00 C0 80 FF | (a#2> * 01 02 03 04\n"
       "[c#4] 00 C0 80 FF | .\n"},
      {"flats",
       "rate 50\nmessage \"a#b\"\nrows\n[C-4] 00 C0 80 FF | (Bb2> * 01 02 03 04\n"
       "[db4] 00 C0 80 FF | .\n"},
  };
  // The plain form is built once; each hand-written form must give exactly its bytes.
  const std::vector<uint8_t> expected = Build(plain);
  for (const Case& c : cases) {
    EXPECT_EQ(Build(c.text), expected) << c.name;
  }
}

TEST(SongText, DumpNamesNotesAndKeepsHexWhereNoNoteIsNearest) {
  SongRecipe recipe;
  recipe.channels = 3;
  // C-4 is 0x406 and A-4 0x4B8 (see NoteNames); 0x407 lies between notes. Marks and noise
  // stay around the names.
  recipe.rows = {{Cell{0x0406}, Cell{0x7CB8}, Cell{0x0407}}};
  const std::string text = Dump(test::BuildSongBytes(recipe));
  // No name fits 0x407, so it stays hex, and a trailing comment names the nearest note for the
  // third column.
  EXPECT_NE(
      text.find("[C-4]   00 00 00 00 | (A-4  * 00 00 00 00 | [407]   00 00 00 00  # 3: near C-4\n"),
      std::string::npos)
      << text;
  // The hex form and its comment build back to the same bytes.
  EXPECT_EQ(Build(text), test::BuildSongBytes(recipe));
}

TEST(BuildErrorsTogether, EveryMistakeIsReportedInTextOrder) {
  std::vector<uint8_t> bytes;
  std::vector<TextError> errors;
  // Building does not stop at the first mistake. It gives the unknown "speed", the note H-4 and
  // the byte ZZ on one row, and Q, a fifth value that is not hex (dots at columns 1, 3, 5 and 7, Q
  // at 9).
  EXPECT_FALSE(
      ParseSongText("speed 3\nrows\nC-4 00 C0 80 FF\nH-4 ZZ C0 80 FF\n. . . . Q\n", bytes, errors));
  ASSERT_EQ(errors.size(), 4u);
  // Errors come in text order, and by column within a line.
  const int expected[4][2] = {{1, 1}, {4, 1}, {4, 5}, {5, 9}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(errors[i].line, expected[i][0]) << errors[i].message;
    EXPECT_EQ(errors[i].column, expected[i][1]) << errors[i].message;
  }
}

}  // namespace
}  // namespace quandor::tool
