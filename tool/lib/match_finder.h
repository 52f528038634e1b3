// Match finder for the stream encoder: a suffix array of a window of the input turned into a
// tree of longest-common-prefix intervals. Walking a position's path up that tree yields, for
// every match length it has, the nearest earlier position with that prefix. There is no search
// depth: the work per position is the number of matches it reports, and the tree's depth is
// bounded by capping prefix lengths at kMaxLcp (longer matches are measured by the caller).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quandor::tool {

// Suffix array of text[0..n) by induced sorting (linear time): sa[k] is the start of the k-th
// smallest suffix. Exposed for tests.
std::vector<int32_t> SuffixArray(const uint8_t* text, size_t n);

struct FoundMatch {
  uint32_t length;  // at most MatchFinder::kMaxLcp
  uint32_t offset;
};

class MatchFinder {
 public:
  static constexpr int kPosBits = 22;
  static constexpr uint32_t kMaxWindow = uint32_t{1} << kPosBits;
  static constexpr uint32_t kMaxLcp = (uint32_t{1} << (32 - kPosBits)) - 1;

  // Indexes text[0..n), n < kMaxWindow. Positions are then visited in increasing order.
  void Reset(const uint8_t* text, size_t n);

  // Visits position pos (each position once, in increasing order, none skipped). With out
  // given, fills it with the matches against earlier positions of the window, longest first,
  // each one shorter and nearer than the one before; lengths of 2 or more only.
  void Advance(uint32_t pos, std::vector<FoundMatch>* out);

 private:
  std::vector<uint32_t> intervals_;  // per interval: parent (lcp | index) or its latest visitor
  std::vector<uint32_t> posData_;    // per position: its deepest interval, later its link
};

}  // namespace quandor::tool
