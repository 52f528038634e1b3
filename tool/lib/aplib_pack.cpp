#include "tool/lib/aplib_pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "tool/lib/match_finder.h"

namespace quandor::tool {

namespace {

// Bits of a gamma number v >= 2: one data bit and one continue bit per bit below the top one.
inline uint32_t GammaBits(uint32_t v) {
  return 2 * (std::bit_width(v) - 1);
}

// The length the depacker adds to a match with a new offset; it gives far and very near
// offsets their minimum useful lengths.
inline uint32_t LengthBonus(uint32_t offset) {
  if (offset >= 32000) return 2;
  if (offset >= 1280) return 1;
  if (offset > 127) return 0;
  return 2;
}

// Shortest match a new-offset token can say at this offset (its gamma is at least 2).
inline uint32_t MinMatchLength(uint32_t offset) {
  return 2 + LengthBonus(offset);
}

// bias is 2 after a literal or single-byte token, 1 after a match.
inline uint32_t MatchBits(uint32_t offset, uint32_t length, uint32_t bias) {
  return 2 + GammaBits((offset >> 8) + bias + 1) + 8 + GammaBits(length - LengthBonus(offset));
}

constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kSingleByteBits = 7;
constexpr uint32_t kShortMatchBits = 11;
inline uint32_t RepeatBits(uint32_t length) {
  return 2 + GammaBits(2) + GammaBits(length);
}

enum Kind : uint8_t { kLiteral, kSingleByte, kShortMatch, kMatch, kRepeat };
constexpr uint32_t kUnreached = ~uint32_t{0};
inline uint32_t BiasAfter(uint8_t kind) {
  return kind == kLiteral || kind == kSingleByte ? 2 : 1;
}

// One way of reaching a position: the token that ends there and the state after it.
// The token starts length bytes before the position; the state after it is (rep, bias), bias
// following from the kind (2 after a literal or single byte, 1 after a match).
struct Arrival {
  uint32_t cost = kUnreached;  // bits from the block start
  uint32_t rep = 0;            // last offset after the token (0: none yet)
  uint32_t offset = 0;         // match offset, or the single-byte form's 0..15
  uint32_t length = 0;
  uint8_t fromSlot = 0;
  uint8_t kind = kLiteral;
};

// Writes tokens in the interleaved order the depacker reads them: a tag byte is reserved in
// the output at the moment its first bit is written, bytes follow as they come.
struct BitWriter {
  std::vector<uint8_t>& out;
  size_t tagPos = 0;
  int bitsLeft = 0;
  uint32_t bias = 2;

  void Bit(uint32_t b) {
    if (bitsLeft == 0) {
      tagPos = out.size();
      out.push_back(0);
      bitsLeft = 8;
    }
    --bitsLeft;
    if (b) out[tagPos] |= static_cast<uint8_t>(1u << bitsLeft);
  }
  void Byte(uint8_t b) { out.push_back(b); }
  void Gamma(uint32_t v) {
    for (int i = std::bit_width(v) - 2; i >= 0; --i) {
      Bit((v >> i) & 1);
      Bit(i > 0);
    }
  }
  void Literal(uint8_t b) {
    Bit(0);
    Byte(b);
    bias = 2;
  }
  void SingleByte(uint32_t v) {
    Bit(1), Bit(1), Bit(1);
    for (int i = 3; i >= 0; --i) Bit((v >> i) & 1);
    bias = 2;
  }
  void ShortMatch(uint32_t offset, uint32_t length) {
    Bit(1), Bit(1), Bit(0);
    Byte(static_cast<uint8_t>(offset * 2 + (length - 2)));
    bias = 1;
  }
  void Repeat(uint32_t length) {
    Bit(1), Bit(0);
    Gamma(2);
    Gamma(length);
    bias = 1;
  }
  void Match(uint32_t offset, uint32_t length) {
    Bit(1), Bit(0);
    Gamma((offset >> 8) + bias + 1);
    Byte(static_cast<uint8_t>(offset & 0xFF));
    Gamma(length - LengthBonus(offset));
    bias = 1;
  }
  void End() {
    Bit(1), Bit(1), Bit(0);
    Byte(0);
  }
};

// Length of the match at offset from position i, at most limit bytes.
inline uint32_t MatchLength(const uint8_t* data, size_t i, uint32_t offset, uint32_t limit) {
  const uint8_t* a = data + i;
  const uint8_t* b = a - offset;
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<uint32_t>(std::countr_zero(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The match finder indexes this many positions at a time, after as many of history (so
// offsets reach at least this far back on any input, and much farther on small ones).
// Cuts weighed for the farther offsets of a length: they are there to set up a repeat, which
// the short cuts and the whole match do; the nearest offset covers the rest.
constexpr uint32_t kFartherLengths = 32;
constexpr size_t kFinderSpan = size_t{1} << 19;

struct Settings {
  int states;  // parse states kept per position, distinct by last offset
  int passes;  // parses of each block; later ones are offered the offsets the previous one used
  int fartherOffsets;   // offsets offered per match length beyond the nearest
  uint32_t allLengths;  // every cut of a match up to this length is weighed; longer: only whole
  uint32_t takeWhole;   // a match this long is taken whole, the positions it covers unweighed
};

// Matches starting at each position of one parse block, shortest first, each farther than the
// one before: the position's range in list is [first[i], first[i + 1]).
struct BlockMatches {
  std::vector<uint32_t> first;
  std::vector<FoundMatch> list;
};

struct Token {
  uint32_t pos;
  Arrival a;
};

class Encoder {
 public:
  Encoder(const uint8_t* data, size_t size, Settings settings, std::vector<uint8_t>& out)
      : data_(data), size_(size), settings_(settings), writer_{out} {}

  void Run() {
    writer_.Byte(data_[0]);  // the stream always starts with a plain literal
    const int k = settings_.states;
    // Small inputs are parsed as one block; large ones in blocks that keep the table small.
    block_ = size_ <= (size_t{1} << 18) ? size_ : size_t{1} << 16;
    table_.resize((std::min(block_, size_) + 1) * k);
    for (size_t segStart = 0; segStart < size_; segStart += kFinderSpan) {
      const size_t ws = segStart > kFinderSpan ? segStart - kFinderSpan : 0;
      const size_t we = std::min(size_, segStart + kFinderSpan);
      finder_.Reset(data_ + ws, we - ws);
      windowStart_ = ws;
      chain_.assign(we - ws, FoundMatch{0, 0});
      for (size_t p = ws; p < segStart; ++p) Visit(p);
      size_t bs = segStart;
      if (bs == 0) {
        Visit(0);
        bs = 1;
      }
      for (; bs < we; bs += block_) {
        const size_t be = std::min(we, bs + block_);
        Collect(ws, bs, be);
        EncodeBlock(bs, be);
      }
    }
    writer_.End();
  }

 private:
  Arrival* At(size_t pos) { return &table_[(pos - blockStart_) * settings_.states]; }

  // Visits a position in the finder and keeps its longest match, which links the position to
  // an earlier occurrence of its prefix: following those links from a match's source gives
  // farther offsets with at least the same length.
  void Visit(size_t pos) {
    finder_.Advance(static_cast<uint32_t>(pos - windowStart_), &found_);
    if (!found_.empty()) chain_[pos - windowStart_] = found_.front();
  }

  // Visits the block's positions in the finder and keeps their matches, lengths cut at the
  // block end, each followed by up to settings_.fartherOffsets farther ones of its length.
  // Positions covered by a match taken whole get none.
  void Collect(size_t ws, size_t bs, size_t be) {
    matches_.first.assign(be - bs + 1, 0);
    matches_.list.clear();
    size_t skipUntil = bs;
    for (size_t i = bs; i < be; ++i) {
      matches_.first[i - bs] = static_cast<uint32_t>(matches_.list.size());
      Visit(i);
      if (i < skipUntil) continue;
      const uint32_t limit = static_cast<uint32_t>(be - i);
      uint32_t longest = 0;
      for (auto it = found_.rbegin(); it != found_.rend(); ++it) {
        uint32_t len = std::min(it->length, limit);
        if (len < 2) continue;
        // The finder's prefixes are capped; the first match that long is measured in full.
        if (len == MatchFinder::kMaxLcp) len = MatchLength(data_, i, it->offset, limit);
        if (len <= longest) continue;
        longest = len;
        matches_.list.push_back({len, it->offset});
        const uint32_t need = std::min(len, MatchFinder::kMaxLcp);
        size_t q = i - it->offset;
        for (int n = 0; n < settings_.fartherOffsets && q > ws; ++n) {
          const FoundMatch& link = chain_[q - ws];
          if (link.length < need || link.offset == 0) break;
          q -= link.offset;
          matches_.list.push_back({len, static_cast<uint32_t>(i - q)});
        }
      }
      if (longest >= settings_.takeWhole) skipUntil = i + longest;
    }
    matches_.first[be - bs] = static_cast<uint32_t>(matches_.list.size());
  }

  // Length of the match at offset from i, remembered per offset: inside a run already
  // measured the answer follows from the earlier one.
  uint32_t RepLength(size_t i, uint32_t offset, uint32_t limit) {
    RepRun& r = runs_[(offset * 0x9E3779B1u) >> 24];
    if (r.offset == offset && r.pos <= i && i < r.end) return static_cast<uint32_t>(r.end - i);
    const uint32_t len = MatchLength(data_, i, offset, limit);
    r = {offset, i, i + len};
    return len;
  }

  // Adds a way of reaching a position; each position keeps its cheapest few states, one per
  // last offset (on equal cost the one after a literal, which may reuse that offset next).
  void Relax(size_t pos, const Arrival& a) {
    Arrival* slots = At(pos);
    const int k = settings_.states;
    int worst = 0;
    for (int s = 0; s < k; ++s) {
      Arrival& x = slots[s];
      if (x.cost == kUnreached) {
        x = a;
        return;
      }
      if (x.rep == a.rep) {
        if (a.cost < x.cost || (a.cost == x.cost && BiasAfter(a.kind) > BiasAfter(x.kind))) x = a;
        return;
      }
      if (x.cost > slots[worst].cost) worst = s;
    }
    if (a.cost < slots[worst].cost) slots[worst] = a;
  }

  // Offers the cuts of one match with a new offset: lengths in [lo, len] the forms can say,
  // from the cheapest state of each bias.
  void OfferMatch(size_t i, uint32_t offset, uint32_t lo, uint32_t len, uint32_t allLengths,
                  const Arrival* const* best, const Arrival* here) {
    for (uint32_t b = 1; b <= 2; ++b) {
      const Arrival* a = best[b];
      if (!a) continue;
      const uint8_t slot = static_cast<uint8_t>(a - here);
      if (offset <= 127)
        for (uint32_t l = std::max<uint32_t>(lo, 2); l <= std::min<uint32_t>(3, len); ++l)
          Relax(i + l, {a->cost + kShortMatchBits, offset, offset, l, slot, kShortMatch});
      const uint32_t from = std::max(len >= settings_.takeWhole ? len : lo, MinMatchLength(offset));
      for (uint32_t l = from; l <= len; ++l) {
        if (l > allLengths && l != len) l = len;
        Relax(i + l, {a->cost + MatchBits(offset, l, b), offset, offset, l, slot, kMatch});
      }
    }
  }

  // One optimal parse of [bs, be) from the given state; returns the cheapest end slot.
  int Parse(size_t bs, size_t be, uint32_t rep, uint8_t kind,
            const std::vector<std::pair<uint32_t, uint32_t>>& extras) {
    const int k = settings_.states;
    blockStart_ = bs;
    std::fill(table_.begin(), table_.begin() + (be - bs + 1) * k, Arrival{});
    for (RepRun& r : runs_) r = {};
    Arrival start;
    start.cost = 0;
    start.rep = rep;
    start.kind = kind;
    At(bs)[0] = start;
    size_t extra = 0;
    for (size_t i = bs; i < be;) {
      const Arrival* here = At(i);
      const uint32_t limit = static_cast<uint32_t>(be - i);
      // The single-byte form beats a literal whenever it applies.
      uint32_t near = 16;
      if (data_[i] == 0) {
        near = 0;
      } else {
        for (uint32_t v = 1; v <= 15 && v <= i; ++v)
          if (data_[i - v] == data_[i]) {
            near = v;
            break;
          }
      }
      const Arrival* best[3] = {nullptr, nullptr, nullptr};
      uint32_t jump = 0;
      for (int s = 0; s < k && here[s].cost != kUnreached; ++s) {
        const Arrival& a = here[s];
        const uint32_t bias = BiasAfter(a.kind);
        if (!best[bias] || a.cost < best[bias]->cost) best[bias] = &a;
        Relax(i + 1, {a.cost + (near < 16 ? kSingleByteBits : kLiteralBits), a.rep, near, 1,
                      static_cast<uint8_t>(s), near < 16 ? kSingleByte : kLiteral});
        if (bias != 2 || a.rep == 0 || a.rep > i || limit < 2) continue;
        const uint32_t len = RepLength(i, a.rep, limit);
        if (len < 2) continue;
        if (len >= settings_.takeWhole) jump = std::max(jump, len);
        for (uint32_t l = len >= settings_.takeWhole ? len : 2; l <= len; ++l) {
          if (l > settings_.allLengths && l != len) l = len;
          Relax(i + l, {a.cost + RepeatBits(l), a.rep, a.rep, l, static_cast<uint8_t>(s), kRepeat});
        }
      }
      const size_t rel = i - bs;
      uint32_t covered = 1, lo = 2;
      for (uint32_t m = matches_.first[rel]; m < matches_.first[rel + 1]; ++m) {
        const FoundMatch& c = matches_.list[m];
        if (c.length >= settings_.takeWhole) jump = std::max(jump, c.length);
        // A farther offset of the same length offers the same cuts as the nearest one.
        if (c.length != covered) lo = covered + 1;
        OfferMatch(i, c.offset, lo, c.length,
                   c.length == covered ? kFartherLengths : settings_.allLengths, best, here);
        covered = c.length;
      }
      while (extra < extras.size() && extras[extra].first < i) ++extra;
      for (; extra < extras.size() && extras[extra].first == i; ++extra) {
        const uint32_t offset = extras[extra].second;
        if (offset > i) continue;
        const uint32_t len = RepLength(i, offset, limit);
        if (len >= 2) OfferMatch(i, offset, 2, len, settings_.allLengths, best, here);
      }
      i += jump >= settings_.takeWhole ? jump : 1;
    }
    const Arrival* end = At(be);
    int bestSlot = 0;
    for (int s = 1; s < k && end[s].cost != kUnreached; ++s)
      if (end[s].cost < end[bestSlot].cost) bestSlot = s;
    return bestSlot;
  }

  void Path(size_t bs, size_t be, int slot, std::vector<Token>& path) {
    path.clear();
    for (size_t pos = be; pos > bs;) {
      const Arrival& a = At(pos)[slot];
      pos -= a.length;
      path.push_back({static_cast<uint32_t>(pos), a});
      slot = a.fromSlot;
    }
    std::reverse(path.begin(), path.end());
  }

  void EncodeBlock(size_t bs, size_t be) {
    std::vector<std::pair<uint32_t, uint32_t>> extras;
    for (int pass = 0; pass < settings_.passes; ++pass) {
      const int slot = Parse(bs, be, rep_, kind_, extras);
      Path(bs, be, slot, path_);
      if (pass + 1 == settings_.passes) break;
      // Offer each match's offset where the two matches before it start: taking it there
      // may turn this one into a cheap repeat.
      size_t prev[2] = {SIZE_MAX, SIZE_MAX};
      for (size_t t = 0; t < path_.size(); ++t) {
        const Arrival& a = path_[t].a;
        if (a.kind == kLiteral || a.kind == kSingleByte) continue;
        for (size_t p : prev)
          if (p != SIZE_MAX && path_[p].a.offset != a.offset)
            extras.push_back({path_[p].pos, a.offset});
        prev[1] = prev[0];
        prev[0] = t;
      }
      std::sort(extras.begin(), extras.end());
      extras.erase(std::unique(extras.begin(), extras.end()), extras.end());
    }
    for (const Token& t : path_) {
      switch (t.a.kind) {
        case kLiteral:
          writer_.Literal(data_[t.pos]);
          break;
        case kSingleByte:
          writer_.SingleByte(t.a.offset);
          break;
        case kShortMatch:
          writer_.ShortMatch(t.a.offset, t.a.length);
          break;
        case kRepeat:
          writer_.Repeat(t.a.length);
          break;
        case kMatch:
          writer_.Match(t.a.offset, t.a.length);
          break;
      }
    }
    if (!path_.empty()) {
      rep_ = path_.back().a.rep;
      kind_ = path_.back().a.kind;
    }
  }

  struct RepRun {
    uint32_t offset = 0;
    size_t pos = 0, end = 0;
  };

  const uint8_t* data_;
  size_t size_;
  Settings settings_;
  BitWriter writer_;
  MatchFinder finder_;
  std::vector<FoundMatch> found_;
  std::vector<FoundMatch> chain_;  // per window position: its longest match
  size_t windowStart_ = 0;
  BlockMatches matches_;
  std::vector<Arrival> table_;
  std::vector<Token> path_;
  std::array<RepRun, 256> runs_{};
  size_t block_ = 0, blockStart_ = 0;
  uint32_t rep_ = 0;
  uint8_t kind_ = kLiteral;
};

}  // namespace

std::vector<uint8_t> PackAplib(const uint8_t* data, size_t size, PackLevel level) {
  std::vector<uint8_t> out;
  if (size == 0) return out;
  // Room for the worst case (every byte a literal) up front: no reallocation on large inputs.
  out.reserve(size + size / 8 + 16);
  const Settings settings =
      level == PackLevel::kBest ? Settings{16, 2, 6, 256, 512} : Settings{8, 1, 2, 32, 256};
  Encoder(data, size, settings, out).Run();
  return out;
}

TokenCounts CountTokens(const uint8_t* stream, size_t size) {
  TokenCounts t;
  size_t pos = 0;
  uint32_t tag = 0x80;
  bool bad = false;
  auto byte = [&]() -> uint32_t {
    if (pos >= size) {
      bad = true;
      return 0;
    }
    return stream[pos++];
  };
  auto bit = [&]() -> uint32_t {
    uint32_t b = (tag >> 7) & 1;
    tag = (tag << 1) & 0xFF;
    if (tag) return b;
    uint32_t x = byte();
    tag = ((x << 1) | 1) & 0xFF;
    return x >> 7;
  };
  auto gamma = [&]() -> uint32_t {
    uint32_t v = 1;
    do {
      if (v & 0x80000000u) bad = true;
      v = 2 * v + bit();
    } while (bit() && !bad);
    return v;
  };
  byte();
  ++t.literals;
  uint32_t bias = 2;
  while (!bad) {
    if (!bit()) {
      byte();
      ++t.literals;
      bias = 2;
    } else if (!bit()) {
      if (gamma() == bias) {
        ++t.repeats;
      } else {
        byte();
        ++t.matches;
      }
      gamma();
      bias = 1;
    } else if (!bit()) {
      if (byte() < 2) {
        t.ended = !bad;
        break;
      }
      ++t.shortMatches;
      bias = 1;
    } else {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = 2 * v + bit();
      ++(v == 0 ? t.zeroBytes : t.nearBytes);
      bias = 2;
    }
  }
  return t;
}

}  // namespace quandor::tool
