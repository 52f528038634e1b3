// Memory follows what a song really holds: a compressed payload is expanded into a buffer that
// grows with the stream, so a tiny file that claims a huge unpacked size cannot make the
// loader allocate that size.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "song/depack.h"
#include "song/song.h"
#include "tests/support/bit_stream.h"

namespace quandor {
namespace {

// A 20-byte song: compressed, one channel, claiming the 256 MiB ceiling, with a 4-byte stream
// (a literal, then the end marker) that gives 1 byte.
std::vector<uint8_t> TinyHugeClaim() {
  std::vector<uint8_t> song = {'Q', 'T', 'N', 0x51, 50, 0,    0,    0,    0,    0,
                               0,   0,   0,   0,    0,  0x10, 0x41, 0xC0, 0x00, 0x00};
  return song;
}

TEST(Memory, TwentyByteSongClaimingTheCeilingIsRefusedWithoutTheAllocation) {
  const std::vector<uint8_t> song = TinyHugeClaim();
  ASSERT_EQ(song.size(), 20u);
  ASSERT_EQ(Get32(song.data() + 12), kMaxUnpackedSize);

  // The loader's verdict is the same as ever.
  Song parsed;
  std::string why;
  EXPECT_EQ(ParseSong(song.data(), song.size(), 48000, &parsed, &why), LoadStatus::PayloadShort);
  EXPECT_EQ(why, "compressed payload gives 1 bytes, header says 268435456");
  EXPECT_EQ(parsed.SongBuffer, nullptr);

  // The loader's own allocation path for the payload, with the same stream and claim: the
  // block it ends with is the largest it held (it only grows), and stays far below 1 MiB.
  uint8_t* block = nullptr;
  const DepackResult r =
      DepackGrowing(song.data() + 16, 4, song.data(), 16, kMaxUnpackedSize, &block);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(r.status, DepackStatus::Ok);
  EXPECT_EQ(r.written, 1u);
  EXPECT_LT(malloc_usable_size(block), 1u << 20);
  std::free(block);
}

TEST(Memory, GrowingOutputMatchesTheFixedDecoderAndStopsAtTheClaim) {
  // 'x', then 6000 short matches of offset 1 and length 3, then 'y' 2000 times each a
  // literal: 20001 bytes of output from about 10 KB of stream.
  test::BitStream bits;
  bits.Byte('x');
  for (int i = 0; i < 6000; ++i) bits.Short(0x03);
  for (int i = 0; i < 2000; ++i) bits.Literal('y');
  bits.End();
  const std::vector<uint8_t>& stream = bits.bytes;

  std::vector<uint8_t> fixed(1 << 20);
  const DepackResult expected = Depack(stream.data(), stream.size(), fixed.data(), fixed.size());
  ASSERT_EQ(expected.status, DepackStatus::Ok);
  ASSERT_EQ(expected.written, 20001u);

  const uint8_t prefix[3] = {1, 2, 3};
  struct Case {
    size_t limit;
    DepackStatus status;
  };
  const Case cases[] = {{expected.written, DepackStatus::Ok},
                        {kMaxUnpackedSize, DepackStatus::Ok},
                        {expected.written - 1, DepackStatus::OutputFull},
                        {1, DepackStatus::OutputFull}};
  for (const Case& c : cases) {
    uint8_t* block = nullptr;
    const DepackResult r = DepackGrowing(stream.data(), stream.size(), prefix, 3, c.limit, &block);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(r.status, c.status) << c.limit;
    if (c.status == DepackStatus::Ok) {
      EXPECT_EQ(r.written, expected.written);
      EXPECT_EQ(std::vector<uint8_t>(block, block + 3), std::vector<uint8_t>(prefix, prefix + 3));
      EXPECT_EQ(std::vector<uint8_t>(block + 3, block + 3 + r.written),
                std::vector<uint8_t>(fixed.begin(), fixed.begin() + r.written));
      EXPECT_LE(malloc_usable_size(block),
                std::max<size_t>(2 * (3 + expected.written), 4 * stream.size()) + 4096)
          << c.limit;
    } else {
      EXPECT_LE(r.written, c.limit);
    }
    std::free(block);
  }
}

}  // namespace
}  // namespace quandor
