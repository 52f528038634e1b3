#include "song/depack.h"

#include <cstdlib>
#include <cstring>

namespace quandor {

namespace {
// Decoder state of one run. Every read and write checks its bound; a failure is sticky and
// ends the run at the next test of the main loop.
struct Decoder {
  const uint8_t* src;
  const uint8_t* srcEnd;
  uint8_t* dstStart;
  uint8_t* dst;
  uint8_t* dstEnd;
  uint32_t tag = 0x80;
  DepackStatus status = DepackStatus::Ok;
  // Growing output: the malloc'd block (prefix bytes, then the output) and the output limit.
  uint8_t** block = nullptr;
  size_t prefix = 0;
  size_t limit = 0;

  // Makes room for need more output bytes; false when the limit or memory says no.
  bool Grow(size_t need) {
    if (!block) return false;
    const size_t used = static_cast<size_t>(dst - dstStart);
    const size_t capacity = static_cast<size_t>(dstEnd - dstStart);
    if (need > limit - used) return false;
    size_t grown = capacity < limit / 2 ? 2 * capacity : limit;
    if (grown < used + need) grown = used + need;
    auto* bigger = static_cast<uint8_t*>(std::realloc(*block, prefix + grown));
    if (!bigger) {
      Fail(DepackStatus::OutOfMemory);
      return false;
    }
    *block = bigger;
    dstStart = bigger + prefix;
    dst = dstStart + used;
    dstEnd = dstStart + grown;
    return true;
  }

  uint8_t Byte() {
    if (src == srcEnd) {
      Fail(DepackStatus::InputEnded);
      return 0;
    }
    return *src++;
  }
  void Fail(DepackStatus s) {
    if (status == DepackStatus::Ok) status = s;
    src = srcEnd;  // nothing more is read once failed
  }
  uint32_t Bit() {
    uint32_t bit = (tag >> 7) & 1;
    tag = (tag << 1) & 0xFF;
    if (tag != 0) return bit;
    uint8_t b = Byte();
    tag = ((b << 1) | 1) & 0xFF;
    return b >> 7;
  }
  // Gamma numbers of a valid stream stay far below 2^32; a longer one is cut short as failed.
  uint32_t Gamma() {
    uint32_t v = 1;
    do {
      if (v & 0x80000000u) {
        Fail(DepackStatus::OutputFull);
        return 2;
      }
      v = 2 * v + Bit();
    } while (Bit() && status == DepackStatus::Ok);
    return v;
  }
  void Put(uint8_t b) {
    if (dst == dstEnd && !Grow(1)) {
      Fail(DepackStatus::OutputFull);
      return;
    }
    *dst++ = b;
  }
  void Copy(uint32_t offset, uint32_t length) {
    if (offset == 0 || offset > static_cast<size_t>(dst - dstStart)) {
      Fail(DepackStatus::BeforeStart);
      return;
    }
    if (length > static_cast<size_t>(dstEnd - dst) && !Grow(length)) {
      Fail(DepackStatus::OutputFull);
      return;
    }
    const uint8_t* from = dst - offset;
    if (offset >= length) {
      std::memcpy(dst, from, length);
      dst += length;
    } else {
      // Overlapping: byte by byte repeats the last offset bytes.
      for (uint32_t i = 0; i < length; ++i) *dst++ = from[i];
    }
  }
};
}  // namespace

namespace {
DepackResult Run(Decoder& d) {
  uint32_t lastOffset = 0;
  bool haveLastOffset = false;
  uint32_t bias;

  d.Put(d.Byte());
  bias = 2;
  while (d.status == DepackStatus::Ok) {
    if (!d.Bit()) {
      d.Put(d.Byte());
      bias = 2;
      continue;
    }
    if (!d.Bit()) {
      // "10": normal match.
      uint32_t g = d.Gamma();
      uint32_t offset, length;
      if (g == bias) {
        length = d.Gamma();
        if (!haveLastOffset) {
          d.Fail(DepackStatus::NoLastOffset);
          break;
        }
        offset = lastOffset;
      } else {
        uint32_t high = g - bias - 1;
        if (high > 0xFFFFFFu) {
          d.Fail(DepackStatus::BeforeStart);
          break;
        }
        offset = high * 256 + d.Byte();
        length = d.Gamma();
        if (offset >= 32000)
          length += 2;
        else if ((offset >> 8) >= 5)
          length += 1;
        else if (offset > 127)
          length += 0;
        else
          length += 2;
        lastOffset = offset;
        haveLastOffset = true;
      }
      if (d.status != DepackStatus::Ok) break;
      d.Copy(offset, length);
      bias = 1;
      continue;
    }
    if (!d.Bit()) {
      // "110": short match or the end marker.
      uint32_t x = d.Byte();
      if (d.status != DepackStatus::Ok) break;
      if (x / 2 == 0) break;
      lastOffset = x / 2;
      haveLastOffset = true;
      d.Copy(x / 2, 2 + (x & 1));
      bias = 1;
      continue;
    }
    // "111": single byte, zero or from up to 15 back.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = 2 * v + d.Bit();
    if (d.status != DepackStatus::Ok) break;
    if (v == 0)
      d.Put(0);
    else
      d.Copy(v, 1);
    bias = 2;
  }
  return {static_cast<uint32_t>(d.dst - d.dstStart), d.status};
}
}  // namespace

DepackResult Depack(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstCap) {
  Decoder d{src, src + srcLen, dst, dst, dst + dstCap};
  return Run(d);
}

DepackResult DepackGrowing(const uint8_t* src, size_t srcLen, const uint8_t* prefixData,
                           size_t prefix, size_t limit, uint8_t** buffer) {
  // A first guess from the stream's length, then doubling: memory stays within twice what the
  // stream has produced (or 4 KiB, or four times the stream's own size).
  size_t capacity = srcLen < limit / 4 ? 4 * srcLen : limit;
  if (capacity < 4096) capacity = limit < 4096 ? limit : 4096;
  *buffer = static_cast<uint8_t*>(std::malloc(prefix + capacity + 1));
  if (!*buffer) return {0, DepackStatus::OutOfMemory};
  std::memcpy(*buffer, prefixData, prefix);
  Decoder d{src, src + srcLen, *buffer + prefix, *buffer + prefix, *buffer + prefix + capacity};
  d.block = buffer;
  d.prefix = prefix;
  d.limit = limit;
  return Run(d);
}

const char* DepackStatusText(DepackStatus status) {
  switch (status) {
    case DepackStatus::Ok:
      return "ok";
    case DepackStatus::InputEnded:
      return "compressed payload ends early";
    case DepackStatus::OutputFull:
      return "compressed payload produces more than the unpacked size";
    case DepackStatus::BeforeStart:
      return "compressed payload copies from before its output";
    case DepackStatus::NoLastOffset:
      return "compressed payload reuses an offset it never set";
    case DepackStatus::OutOfMemory:
      return "out of memory";
  }
  return "compressed payload is damaged";
}

}  // namespace quandor
