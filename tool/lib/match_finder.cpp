#include "tool/lib/match_finder.h"

#include <algorithm>

namespace quandor::tool {

namespace {

// Induced sorting over s[0..n) with values in [0, upper]. Recurses on the reduced string of
// the sorted LMS substrings; every level is at most half the size of the one above.
template <typename T>
std::vector<int32_t> InducedSort(const T* s, int32_t n, int32_t upper) {
  if (n == 0) return {};
  if (n == 1) return {0};
  if (n < 8) {
    std::vector<int32_t> sa(n);
    for (int32_t i = 0; i < n; ++i) sa[i] = i;
    std::sort(sa.begin(), sa.end(), [&](int32_t a, int32_t b) {
      while (a < n && b < n && s[a] == s[b]) ++a, ++b;
      if (a == n) return true;  // a proper prefix sorts first
      if (b == n) return false;
      return s[a] < s[b];
    });
    return sa;
  }
  std::vector<int32_t> sa(n);
  std::vector<bool> ls(n);  // true: S-type (smaller than the suffix after it)
  for (int32_t i = n - 2; i >= 0; --i) ls[i] = s[i] == s[i + 1] ? ls[i + 1] : s[i] < s[i + 1];
  std::vector<int32_t> sumL(upper + 2), sumS(upper + 2);
  for (int32_t i = 0; i < n; ++i) {
    if (!ls[i])
      ++sumS[s[i]];
    else
      ++sumL[s[i] + 1];
  }
  for (int32_t i = 0; i <= upper; ++i) {
    sumS[i] += sumL[i];
    if (i < upper) sumL[i + 1] += sumS[i];
  }
  std::vector<int32_t> buf(upper + 2);
  auto induce = [&](const std::vector<int32_t>& lms) {
    std::fill(sa.begin(), sa.end(), -1);
    std::copy(sumS.begin(), sumS.end(), buf.begin());
    for (int32_t d : lms)
      if (d != n) sa[buf[s[d]]++] = d;
    std::copy(sumL.begin(), sumL.end(), buf.begin());
    sa[buf[s[n - 1]]++] = n - 1;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = sa[i];
      if (v >= 1 && !ls[v - 1]) sa[buf[s[v - 1]]++] = v - 1;
    }
    std::copy(sumL.begin(), sumL.end(), buf.begin());
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t v = sa[i];
      if (v >= 1 && ls[v - 1]) sa[--buf[s[v - 1] + 1]] = v - 1;
    }
  };

  std::vector<int32_t> lmsMap(n + 1, -1);
  std::vector<int32_t> lms;
  for (int32_t i = 1; i < n; ++i)
    if (!ls[i - 1] && ls[i]) {
      lmsMap[i] = static_cast<int32_t>(lms.size());
      lms.push_back(i);
    }
  const int32_t m = static_cast<int32_t>(lms.size());
  induce(lms);
  if (m == 0) return sa;

  std::vector<int32_t> sorted;
  sorted.reserve(m);
  for (int32_t v : sa)
    if (lmsMap[v] != -1) sorted.push_back(v);
  std::vector<int32_t> reduced(m);
  int32_t names = 0;
  reduced[lmsMap[sorted[0]]] = 0;
  for (int32_t i = 1; i < m; ++i) {
    int32_t l = sorted[i - 1], r = sorted[i];
    const int32_t endL = lmsMap[l] + 1 < m ? lms[lmsMap[l] + 1] : n;
    const int32_t endR = lmsMap[r] + 1 < m ? lms[lmsMap[r] + 1] : n;
    bool same = true;
    if (endL - l != endR - r) {
      same = false;
    } else {
      while (l < endL && s[l] == s[r]) ++l, ++r;
      if (l == n || s[l] != s[r]) same = false;
    }
    if (!same) ++names;
    reduced[lmsMap[sorted[i]]] = names;
  }
  lmsMap = {};
  const std::vector<int32_t> reducedSa = InducedSort(reduced.data(), m, names);
  reduced = {};
  for (int32_t i = 0; i < m; ++i) sorted[i] = lms[reducedSa[i]];
  induce(sorted);
  return sa;
}

constexpr uint32_t kPosMask = MatchFinder::kMaxWindow - 1;
constexpr int kLcpShift = MatchFinder::kPosBits;

}  // namespace

std::vector<int32_t> SuffixArray(const uint8_t* text, size_t n) {
  return InducedSort(text, static_cast<int32_t>(n), 255);
}

void MatchFinder::Reset(const uint8_t* text, size_t size) {
  const uint32_t n = static_cast<uint32_t>(size);
  // Released, not just emptied: the suffix sort below is the peak of the encoder's memory.
  std::vector<uint32_t>().swap(intervals_);
  std::vector<uint32_t>().swap(posData_);
  if (n == 0) return;
  {
    std::vector<int32_t> sa = SuffixArray(text, n);
    intervals_.assign(sa.begin(), sa.end());
  }
  // Longest common prefix of each suffix with the one before it in sorted order, computed in
  // text order (each step loses at most one byte of the previous one), capped afterwards.
  std::vector<uint32_t>& sa = intervals_;
  std::vector<uint32_t> plcp(n);
  constexpr uint32_t kNone = ~uint32_t{0};
  plcp[sa[0]] = kNone;
  for (uint32_t k = 1; k < n; ++k) plcp[sa[k]] = sa[k - 1];
  uint32_t h = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t j = plcp[i];
    if (j == kNone) {
      h = 0;
      plcp[i] = 0;
      continue;
    }
    while (i + h < n && j + h < n && text[i + h] == text[j + h]) ++h;
    plcp[i] = h;
    if (h > 0) --h;
  }
  for (uint32_t k = 0; k < n; ++k)
    sa[k] |= (k == 0 ? 0 : std::min(plcp[sa[k]], kMaxLcp)) << kLcpShift;
  plcp = {};
  posData_.assign(n + 1, 0);

  // One pass over the sorted suffixes with a stack of open intervals. Each interval's slot
  // gets its parent (lcp | index); each position gets its deepest interval. Interval indexes
  // never run ahead of the sorted index, so the intervals overwrite entries already read.
  std::vector<uint32_t>& merged = intervals_;
  std::vector<uint32_t> open;
  open.reserve(kMaxLcp + 2);
  open.push_back(0);
  uint32_t nextInterval = 1;
  uint32_t prevPos = merged[0] & kPosMask;
  intervals_[0] = 0;
  for (uint32_t r = 1; r < n; ++r) {
    const uint32_t nextPos = merged[r] & kPosMask;
    const uint32_t nextLcp = merged[r] & ~kPosMask;
    const uint32_t topLcp = open.back() & ~kPosMask;
    if (nextLcp == topLcp) {
      posData_[prevPos + 1] = open.back();
    } else if (nextLcp > topLcp) {
      open.push_back(nextLcp | nextInterval++);
      posData_[prevPos + 1] = open.back();
    } else {
      posData_[prevPos + 1] = open.back();
      for (;;) {
        const uint32_t closed = open.back() & kPosMask;
        open.pop_back();
        const uint32_t superLcp = open.back() & ~kPosMask;
        if (nextLcp == superLcp) {
          intervals_[closed] = open.back();
          break;
        }
        if (nextLcp > superLcp) {
          open.push_back(nextLcp | nextInterval++);
          intervals_[closed] = open.back();
          break;
        }
        intervals_[closed] = open.back();
      }
    }
    prevPos = nextPos;
  }
  posData_[prevPos + 1] = open.back();
  while (open.size() > 1) {
    const uint32_t top = open.back();
    open.pop_back();
    intervals_[top & kPosMask] = open.back();
  }
}

// An interval's slot holds its parent (lcp bits set) until a position visits it, then the
// latest position that did (as position + 1, so that 0 stays the root); a position's slot
// holds the interval above the ones it is the latest visitor of (0: all the way up). Climbing
// therefore skips whole runs of intervals that share their latest visitor, which keeps long
// runs of one byte cheap.
void MatchFinder::Advance(uint32_t pos, std::vector<FoundMatch>* out) {
  if (out) out->clear();
  const uint32_t cur = pos + 1;
  uint32_t ref = posData_[cur];
  posData_[cur] = 0;
  uint32_t superRef;
  while ((superRef = intervals_[ref & kPosMask]) & ~kPosMask) {
    intervals_[ref & kPosMask] = cur;
    ref = superRef;
  }
  if (superRef == 0) {
    // The root or an unvisited child of the root: no earlier position shares a byte.
    if (ref != 0) intervals_[ref & kPosMask] = cur;
    return;
  }
  uint32_t matchPos = superRef;
  for (;;) {
    while ((superRef = posData_[matchPos]) > ref) matchPos = intervals_[superRef & kPosMask];
    intervals_[ref & kPosMask] = cur;
    posData_[matchPos] = ref;
    const uint32_t length = ref >> kLcpShift;
    if (out && length >= 2) {
      const uint32_t offset = cur - matchPos;
      if (out->empty() || (offset < out->back().offset && length < out->back().length))
        out->push_back({length, offset});
    }
    if (superRef == 0) break;
    ref = superRef;
    matchPos = intervals_[ref & kPosMask];
  }
}

}  // namespace quandor::tool
