// The encoder's match finder against brute force: the suffix array is sorted, and every
// position gets exactly the nearest earlier occurrence of each length it can match.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tool/lib/match_finder.h"

namespace quandor::tool {
namespace {

struct Input {
  std::string name;
  std::vector<uint8_t> data;
};

// Builds the same inputs on every call, because the generator is seeded with a fixed value and
// created anew here; both tests call it separately and see identical bytes.
std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  std::mt19937 rng(5);
  auto random = [&](size_t n, int alphabet) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % alphabet);
    return v;
  };
  inputs.push_back({"one byte", {7}});
  inputs.push_back({"run", std::vector<uint8_t>(600, 0)});
  inputs.push_back({"binary", random(2000, 2)});
  inputs.push_back({"four letters", random(3000, 4)});
  inputs.push_back({"bytes", random(2000, 256)});
  // Starts with 37 random bytes and copies each next byte from 37 back, so every later position
  // matches at offset 37 until the flipped bit at 700 cuts those matches short.
  std::vector<uint8_t> periodic = random(37, 256);
  while (periodic.size() < 1500) periodic.push_back(periodic[periodic.size() - 37]);
  periodic[700] ^= 1;
  inputs.push_back({"period 37 with one change", periodic});
  // Each step appends the previous word to the current one, so lengths run 1, 2, 3, 5, 8, and the
  // loop stops at 987, the first length of at least 800.
  std::vector<uint8_t> fib = {'a'}, prev = {'b'};
  while (fib.size() < 800) {
    std::vector<uint8_t> next = fib;
    next.insert(next.end(), prev.begin(), prev.end());
    prev = fib;
    fib = next;
  }
  inputs.push_back({"fibonacci word", fib});
  // Long repeats past the prefix cap, with a few changed bytes.
  std::vector<uint8_t> longRepeat = random(1500, 256);
  // Each byte copies the one 1400 back, so from byte 1500 on the data repeats at offset 1400 and
  // grows to 4500 bytes, with matches far longer than the cap.
  for (int i = 0; i < 3000; ++i) longRepeat.push_back(longRepeat[longRepeat.size() - 1400]);
  longRepeat[2500] ^= 0x55;
  inputs.push_back({"long repeats", longRepeat});
  return inputs;
}

TEST(MatchFinder, SuffixArrayIsSorted) {
  for (const Input& in : Inputs()) {
    SCOPED_TRACE(in.name);
    const std::vector<uint8_t>& t = in.data;
    std::vector<int32_t> sa = SuffixArray(t.data(), t.size());
    std::vector<int32_t> expected(t.size());
    for (size_t i = 0; i < t.size(); ++i) expected[i] = static_cast<int32_t>(i);
    std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
      return std::lexicographical_compare(t.begin() + a, t.end(), t.begin() + b, t.end());
    });
    EXPECT_TRUE(sa == expected);
  }
}

TEST(MatchFinder, ReportsTheNearestOccurrenceOfEveryLength) {
  for (const Input& in : Inputs()) {
    SCOPED_TRACE(in.name);
    const std::vector<uint8_t>& t = in.data;
    MatchFinder finder;
    finder.Reset(t.data(), t.size());
    std::vector<FoundMatch> found;
    for (uint32_t pos = 0; pos < t.size(); ++pos) {
      finder.Advance(pos, &found);
      // Brute force: walking offsets outwards, each new longest length (capped) is a match.
      std::vector<FoundMatch> expected;
      // Starting at 1 means a match must be at least two bytes long to be expected.
      uint32_t best = 1;
      // A length counts only when it beats every nearer offset, and inserting at the front leaves
      // the list longest first. For abab at position 2, offset 1 gives 0 and offset 2 gives 2, so
      // the list is {2, 2}.
      for (uint32_t offset = 1; offset <= pos; ++offset) {
        uint32_t len = 0;
        // The compared bytes may overlap the position itself, so at position 1 of the zero run
        // offset 1 matches up to the cap or the end; once best reaches the cap no farther offset
        // adds an entry.
        while (pos + len < t.size() && len < MatchFinder::kMaxLcp &&
               t[pos + len] == t[pos + len - offset])
          ++len;
        if (len > best) {
          expected.insert(expected.begin(), {len, offset});
          best = len;
        }
      }
      ASSERT_EQ(found.size(), expected.size()) << "position " << pos;
      for (size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].length, expected[k].length) << "position " << pos;
        EXPECT_EQ(found[k].offset, expected[k].offset) << "position " << pos;
      }
    }
  }
}

}  // namespace
}  // namespace quandor::tool
