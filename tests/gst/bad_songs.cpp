// Writes one file per refused row of the README's bad-input table into a folder, and prints
// "FILE<TAB>REASON" for each: the reason the library gives, which the plugin's error must carry.
//
//   gst_bad_songs FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/bit_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using quandor::test::BitStream;

// Builds the 16-byte header: the magic, a flags byte whose low four bits carry the channel count
// in these cases, then little-endian rows per second (16 bits), loop row (32), message length (16)
// and unpacked size (32).
Bytes Header(uint8_t flags, uint16_t rps, uint32_t loop, uint16_t msgLen, uint32_t unpacked = 0) {
  Bytes h = {'Q', 'T', 'N', flags, static_cast<uint8_t>(rps), static_cast<uint8_t>(rps >> 8)};
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(loop >> (8 * i)));
  h.push_back(static_cast<uint8_t>(msgLen));
  h.push_back(static_cast<uint8_t>(msgLen >> 8));
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(unpacked >> (8 * i)));
  return h;
}

// Takes a by value, so it can be called on temporaries.
Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Only the body's length matters to the checks, not its byte value.
Bytes Filled(size_t n) {
  return Bytes(n, 0x42);
}

// One interleaved channel, compressed.
Bytes Packed(uint32_t unpacked, const BitStream& s) {
  // 0x51 differs from the plain one-channel flags 0x11 in the high bits, marking the payload as
  // compressed.
  return Append(Header(0x51, 50, 0, 0, unpacked), s.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gst_bad_songs FOLDER\n");
    return 2;
  }
  BitStream endsEarly;  // end marker after 2 of 6 bytes
  endsEarly.Byte('a').Literal('b').End();
  BitStream pastInput;  // a literal is announced, its byte never comes
  pastInput.Byte('a').Literal('b');
  // Dropping the final byte removes the literal's byte, so the stream ends mid-token.
  pastInput.bytes.pop_back();
  BitStream beforeStart;  // short match at offset 5 with 1 byte written
  beforeStart.Byte('a').Short(5 << 1);
  BitStream overflow;  // 1 + 3 + 3 bytes into 6
  overflow.Byte('a').Short(0x03).Short(0x03).End();
  BitStream noLastOffset;  // "reuse the last offset" before any match
  noLastOffset.Byte('a').Repeat(2, 2).End();

  const struct {
    const char* name;
    Bytes bytes;
    // Bodies are sized in rows of 6 bytes per channel: 12 bytes give 2 rows for one channel, 54 is
    // nine channels' row, and 11 bytes fall short of one two-channel row.
    const char* reason;
  } cases[] = {
      {"empty", {}, "not a song: magic is not QTN"},
      {"wrong-magic", Append({'q', 't', 'n', 0x11, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Filled(6)),
       "not a song: magic is not QTN"},
      {"truncated-header", {'Q', 'T', 'N', 0x11, 50, 0, 0}, "header ends early: 7 of 16 bytes"},
      {"message-too-long", Append(Header(0x11, 50, 0, 65520), Filled(65600)),
       "message length 65520 is above 65519"},
      {"message-past-end", Append(Header(0x11, 50, 0, 40), Filled(30)),
       "message runs past the end of the file"},
      {"unpacked-size-0", Packed(0, endsEarly), "compressed with an unpacked size of 0"},
      {"unpacked-size-too-large", Packed((256u << 20) + 1, endsEarly),
       "unpacked size 268435457 is too large"},
      {"stream-ends-early", Packed(6, endsEarly),
       "compressed payload gives 2 bytes, header says 6"},
      {"stream-past-input", Packed(6, pastInput), "compressed payload ends early"},
      {"match-before-output", Packed(6, beforeStart),
       "compressed payload copies from before its output"},
      {"output-overflow", Packed(6, overflow),
       "compressed payload produces more than the unpacked size"},
      {"offset-never-set", Packed(6, noLastOffset),
       "compressed payload reuses an offset it never set"},
      {"channel-count-0", Append(Header(0x10, 50, 0, 0), Filled(12)),
       "channel count 0 is not 1 to 8"},
      {"channel-count-9", Append(Header(0x19, 50, 0, 0), Filled(54)),
       "channel count 9 is not 1 to 8"},
      {"rows-per-second-0", Append(Header(0x11, 0, 0, 0), Filled(12)), "rows per second is 0"},
      {"zero-rows", Append(Header(0x12, 50, 0, 0), Filled(11)), "no whole row of data"},
      {"loop-row-past-end", Append(Header(0x11, 50, 3, 0), Filled(12)),
       "loop row 3 is not below the row count 2"},
  };
  for (const auto& c : cases) {
    const std::string path = std::string(argv[1]) + "/" + c.name + ".sng";
    FILE* f = std::fopen(path.c_str(), "wb");
    // Writing is skipped for the empty case, leaving a zero-byte file.
    if (f == nullptr ||
        (!c.bytes.empty() && std::fwrite(c.bytes.data(), 1, c.bytes.size(), f) != c.bytes.size()) ||
        std::fclose(f) != 0) {
      // Any open, write or close failure stops the run with status 1; usage errors return 2.
      std::perror(path.c_str());
      return 1;
    }
    // The reported name is the full path written, so a caller can pair each file with its reason.
    std::printf("%s\t%s\n", path.c_str(), c.reason);
  }
  return 0;
}
