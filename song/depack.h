// Decoder of the aPLib stream that holds a compressed song's row data.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quandor {

enum class DepackStatus {
  Ok,            // end marker reached
  InputEnded,    // the stream needs bytes past the end of its input
  OutputFull,    // the stream writes more than the output holds
  BeforeStart,   // a match reaches before the first output byte (or has offset 0)
  NoLastOffset,  // the last offset is reused before any match has set it
  OutOfMemory,   // the growing output could not be enlarged
};

struct DepackResult {
  uint32_t written;  // bytes written to the output
  DepackStatus status;
};

// Decodes from src (srcLen bytes) into dst (at most dstCap bytes) until the end marker.
// Any bound violation stops the decode at once; nothing outside either buffer is touched.
DepackResult Depack(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstCap);

// One line of text for a status, for error messages.
const char* DepackStatusText(DepackStatus status);

// Decodes src into a malloc'd buffer that holds prefix bytes in front of the output (copied
// from prefixData) and grows as the stream produces output, never beyond limit bytes of
// output: memory follows what the stream really holds, not what a header claims. On return
// *buffer holds the buffer (free() it; NULL when even the first allocation failed).
DepackResult DepackGrowing(const uint8_t* src, size_t srcLen, const uint8_t* prefixData,
                           size_t prefix, size_t limit, uint8_t** buffer);

}  // namespace quandor
