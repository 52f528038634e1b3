// The stream encoder on arbitrary data at both levels: every stream it writes must depack,
// within an output buffer of exactly the input's size, to the input itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "song/depack.h"
#include "tool/lib/aplib_pack.h"

using namespace quandor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the level; the rest is the data to pack.
  const tool::PackLevel level = data[0] & 1 ? tool::PackLevel::kBest : tool::PackLevel::kDefault;
  const std::vector<uint8_t> input(data + 1, data + size);
  const std::vector<uint8_t> stream = tool::PackAplib(input.data(), input.size(), level);
  std::vector<uint8_t> out(input.size());
  const DepackResult r = Depack(stream.data(), stream.size(), out.data(), out.size());
  if (r.status != DepackStatus::Ok || r.written != input.size() || out != input) std::abort();
  // Nothing a literal could not say more cheaply: 9 bits a byte, the end marker, one tag byte.
  if (stream.size() > input.size() + input.size() / 8 + 4) std::abort();
  return 0;
}
