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
// following from the kind (2 after a literal or single byte, 1 after a match) and rep kept
// beside the slot.
struct Arrival {
  uint32_t cost = kUnreached;  // bits from the block start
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
// Covering offsets: bytes compared per candidate, candidates per position, farthest reach.
constexpr uint32_t kCoverSpan = 32;
constexpr int kCoverDepth = 512;
constexpr size_t kCoverRing = size_t{1} << 20;
constexpr uint32_t kNoPos = ~uint32_t{0};

struct Settings {
  int states;  // parse states kept per position, distinct by last offset
  int fartherOffsets;   // offsets offered per match length beyond the nearest
  uint32_t allLengths;  // every cut of a match up to this length is weighed; longer: only whole
  uint32_t takeWhole;   // a match this long is taken whole, the positions it covers unweighed
  int coverOffsets;     // offsets offered per position for the most of the next bytes they cover
  bool repOffers;       // the states' last offsets offered as new offsets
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
    // Small inputs are parsed as one block; large ones in blocks, with at most 16 states,
    // that keep the table small.
    block_ = size_ <= (size_t{1} << 18) ? size_ : size_t{1} << 16;
    if (block_ < size_ && settings_.states > 16) settings_.states = 16;
    const int k = settings_.states;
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
  void Relax(size_t pos, uint32_t rep, const Arrival& a) {
    const size_t rel = pos - blockStart_;
    // Once the slots are full, nothing dearer than all of them can enter.
    if (a.cost > bound_[rel]) return;
    const int k = settings_.states;
    Arrival* slots = At(pos);
    uint32_t* reps = &reps_[rel * k];
    const int n = count_[rel];
    int s = 0;
    while (s < n && reps[s] != rep) ++s;
    if (s < n) {
      Arrival& x = slots[s];
      if (a.cost < x.cost || (a.cost == x.cost && BiasAfter(a.kind) > BiasAfter(x.kind))) {
        x = a;
        if (n == k && s == worst_[rel]) UpdateBound(rel, slots);
      }
      return;
    }
    if (n < k) {
      slots[n] = a;
      reps[n] = rep;
      count_[rel] = static_cast<uint8_t>(n + 1);
      if (n + 1 == k) UpdateBound(rel, slots);
      return;
    }
    const int w = worst_[rel];
    if (a.cost < slots[w].cost) {
      slots[w] = a;
      reps[w] = rep;
      UpdateBound(rel, slots);
    }
  }

  void UpdateBound(size_t rel, const Arrival* slots) {
    int w = 0;
    for (int s = 1; s < settings_.states; ++s)
      if (slots[s].cost > slots[w].cost) w = s;
    worst_[rel] = static_cast<uint8_t>(w);
    bound_[rel] = slots[w].cost;
  }

  // Offers the cuts of one match with a new offset: lengths in [lo, len] the forms can say,
  // from the cheapest state of each bias.
  void OfferMatch(size_t i, uint32_t offset, uint32_t lo, uint32_t len, uint32_t allLengths,
                  const Arrival* const* best, const Arrival* here) {
    // Every source leaves the same state, and the bias changes a new offset's cost by the
    // same bits at every length: only the cheaper source matters.
    uint32_t b = 0, cost = kUnreached;
    for (uint32_t c = 1; c <= 2; ++c)
      if (best[c] && best[c]->cost + MatchBits(offset, 2, c) < cost) {
        b = c;
        cost = best[c]->cost + MatchBits(offset, 2, c);
      }
    if (b == 0) return;
    const Arrival* a = best[b];
    const uint8_t slot = static_cast<uint8_t>(a - here);
    if (offset <= 127) {
      const Arrival* s = best[1] && (!best[2] || best[1]->cost < best[2]->cost) ? best[1] : best[2];
      for (uint32_t l = std::max<uint32_t>(lo, 2); l <= std::min<uint32_t>(3, len); ++l)
        Relax(i + l, offset, {s->cost + kShortMatchBits, offset, l,
                      static_cast<uint8_t>(s - here), kShortMatch});
    }
    const uint32_t from = std::max(len >= settings_.takeWhole ? len : lo, MinMatchLength(offset));
    for (uint32_t l = from; l <= len; ++l) {
      if (l > allLengths && l != len) l = len;
      Relax(i + l, offset, {a->cost + MatchBits(offset, l, b), offset, l, slot, kMatch});
    }
  }

  // Offers the offsets that repeat the most of the next kCoverSpan bytes, gaps included:
  // the nearest offset of each length often stops where the data differs by a byte, while an
  // offset that goes on matching after it turns the rest into cheap repeats.
  void OfferCovering(size_t i, uint32_t limit, const Arrival* const* best, const Arrival* here) {
    if (pairHead_.empty()) {
      pairHead_.assign(size_t{1} << 16, kNoPos);
      pairPrev_.assign(kCoverRing, kNoPos);
    }
    for (; pairNext_ < i && pairNext_ + 1 < size_; ++pairNext_) {
      const uint32_t h = data_[pairNext_] | data_[pairNext_ + 1] << 8;
      pairPrev_[pairNext_ & (kCoverRing - 1)] = pairHead_[h];
      pairHead_[h] = static_cast<uint32_t>(pairNext_);
    }
    if (limit < 2) return;
    constexpr int kMaxTop = 8;
    std::pair<uint32_t, uint32_t> top[kMaxTop] = {};  // (bytes covered, offset), most first
    const int n = std::min(settings_.coverOffsets, kMaxTop);
    const uint32_t w = std::min(limit, kCoverSpan);
    int depth = 0;
    for (size_t q = pairHead_[data_[i] | data_[i + 1] << 8];
         q != kNoPos && i - q < kCoverRing && depth < kCoverDepth;
         q = pairPrev_[q & (kCoverRing - 1)], ++depth) {
      const uint32_t o = static_cast<uint32_t>(i - q);
      uint32_t cov = 0, d = 0;
      for (; d + 8 <= w; d += 8) {
        uint64_t x, y;
        std::memcpy(&x, data_ + i + d, 8);
        std::memcpy(&y, data_ + q + d, 8);
        // Fold each byte of the difference into its low bit, then add those bits up.
        uint64_t z = x ^ y;
        z |= z >> 4;
        z |= z >> 2;
        z |= z >> 1;
        cov += 8 - static_cast<uint32_t>(((z & 0x0101010101010101ull) * 0x0101010101010101ull) >> 56);
      }
      for (; d < w; ++d) cov += data_[i + d] == data_[q + d];
      if (cov <= top[n - 1].first) continue;  // on a tie the nearer offset, found first, stays
      int z = n - 1;
      for (; z > 0 && top[z - 1].first < cov; --z) top[z] = top[z - 1];
      top[z] = {cov, o};
    }
    for (int z = 0; z < n && top[z].first; ++z) {
      const uint32_t len = RepLength(i, top[z].second, limit);
      if (len >= 2) OfferMatch(i, top[z].second, 2, len, kFartherLengths, best, here);
    }
  }

  // One optimal parse of [bs, be) from the given state; returns the cheapest end slot.
  int Parse(size_t bs, size_t be, uint32_t rep, uint8_t kind) {
    const int k = settings_.states;
    blockStart_ = bs;
    bound_.assign(be - bs + 1, kUnreached);
    count_.assign(be - bs + 1, 0);
    worst_.resize(be - bs + 1);
    reps_.resize((be - bs + 1) * k);
    for (RepRun& r : runs_) r = {};
    Arrival start;
    start.cost = 0;
    start.kind = kind;
    At(bs)[0] = start;
    reps_[0] = rep;
    count_[0] = 1;
    for (size_t i = bs; i < be;) {
      const Arrival* here = At(i);
      const uint32_t* hereReps = &reps_[(i - bs) * k];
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
      for (int s = 0; s < count_[i - bs]; ++s) {
        const Arrival& a = here[s];
        const uint32_t bias = BiasAfter(a.kind);
        if (!best[bias] || a.cost < best[bias]->cost) best[bias] = &a;
        const uint32_t aRep = hereReps[s];
        Relax(i + 1, aRep, {a.cost + (near < 16 ? kSingleByteBits : kLiteralBits), near, 1,
                      static_cast<uint8_t>(s), near < 16 ? kSingleByte : kLiteral});
        if (bias != 2 || aRep == 0 || aRep > i || limit < 2) continue;
        const uint32_t len = RepLength(i, aRep, limit);
        if (len < 2) continue;
        if (len >= settings_.takeWhole) jump = std::max(jump, len);
        for (uint32_t l = len >= settings_.takeWhole ? len : 2; l <= len; ++l) {
          if (l > settings_.allLengths && l != len) l = len;
          Relax(i + l, aRep, {a.cost + RepeatBits(l), aRep, l, static_cast<uint8_t>(s), kRepeat});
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
      // Each state's last offset as a new offset, from the cheapest state: keeps that
      // offset for a repeat after the next literal.
      if (settings_.repOffers)
        for (int s = 0; s < count_[rel]; ++s) {
          const uint32_t r = hereReps[s];
          if (r == 0 || r > i || limit < 2) continue;
          bool seen = false;
          for (int t = 0; t < s; ++t) seen |= hereReps[t] == r;
          if (seen) continue;
          const uint32_t len = RepLength(i, r, limit);
          if (len >= 2) OfferMatch(i, r, 2, len, kFartherLengths, best, here);
        }
      // Positions are kept in 32 bits there.
      if (settings_.coverOffsets && size_ < kNoPos) OfferCovering(i, limit, best, here);
      i += jump >= settings_.takeWhole ? jump : 1;
    }
    const Arrival* end = At(be);
    int bestSlot = 0;
    for (int s = 1; s < count_[be - bs]; ++s)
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
    Path(bs, be, Parse(bs, be, rep_, kind_), path_);
    steps_.clear();
    for (const Token& t : path_) {
      const bool lit = t.a.kind == kLiteral || t.a.kind == kSingleByte;
      steps_.push_back({t.pos, t.a.length, lit ? 0 : t.a.offset});
    }
    Cleanup(be);
    uint32_t rep = rep_, bias = BiasAfter(kind_);
    for (const Step& st : steps_) {
      const Form f = FormOf(st, rep, bias);
      switch (f.kind) {
        case kLiteral:
          writer_.Literal(data_[st.pos]);
          break;
        case kSingleByte:
          writer_.SingleByte(f.value);
          break;
        case kShortMatch:
          writer_.ShortMatch(st.offset, st.length);
          break;
        case kRepeat:
          writer_.Repeat(st.length);
          break;
        case kMatch:
          writer_.Match(st.offset, st.length);
          break;
      }
      if (st.offset) rep = st.offset;
      bias = BiasAfter(f.kind);
      kind_ = f.kind;
    }
    rep_ = rep;
  }

  // A token by what it says: a literal (offset 0, length 1) or a copy; its form follows from
  // the state before it.
  struct Step {
    uint32_t pos, length, offset;
  };
  struct Form {
    uint32_t bits;
    uint8_t kind;
    uint32_t value;  // the single-byte form's 0..15
  };

  // The cheapest form of a step after (rep, bias); bits kUnreached if no form can say it.
  Form FormOf(const Step& st, uint32_t rep, uint32_t bias) const {
    if (st.offset == 0) {
      const uint8_t b = data_[st.pos];
      if (b == 0) return {kSingleByteBits, kSingleByte, 0};
      for (uint32_t v = 1; v <= 15 && v <= st.pos; ++v)
        if (data_[st.pos - v] == b) return {kSingleByteBits, kSingleByte, v};
      return {kLiteralBits, kLiteral, 0};
    }
    if (st.length < 2 || st.offset > st.pos) return {kUnreached, kMatch, 0};
    if (st.offset == rep && bias == 2) return {RepeatBits(st.length), kRepeat, 0};
    if (st.offset <= 127 && st.length <= 3) return {kShortMatchBits, kShortMatch, 0};
    if (st.length < MinMatchLength(st.offset)) return {kUnreached, kMatch, 0};
    return {MatchBits(st.offset, st.length, bias), kMatch, 0};
  }

  // Bits of the steps in order from (rep, bias); kUnreached if one cannot be said.
  uint32_t StepsBits(const Step* first, const Step* last, uint32_t rep, uint32_t bias) const {
    uint64_t bits = 0;
    for (const Step* st = first; st != last; ++st) {
      const Form f = FormOf(*st, rep, bias);
      if (f.bits == kUnreached) return kUnreached;
      bits += f.bits;
      if (st->offset) rep = st->offset;
      bias = BiasAfter(f.kind);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(bits, kUnreached));
  }

  // Replaces steps [t0, t1) with repl if that saves bits. A change reaches only as far as
  // the first copy after it: every copy leaves the same state whatever came before.
  bool TryReplace(size_t t0, size_t t1, const Step* repl, size_t n) {
    uint32_t rep = rep_, bias = BiasAfter(kind_);
    if (t0 > 0) {
      bias = steps_[t0 - 1].offset ? 1 : 2;
      size_t u = t0;
      while (u > 0 && steps_[u - 1].offset == 0) --u;
      if (u > 0) {
        rep = steps_[u - 1].offset;
        // After a copy the bias is 1 whatever its form; after a literal or single byte 2.
      }
    }
    size_t e = t1;
    while (e < steps_.size() && steps_[e].offset == 0) ++e;
    if (e < steps_.size()) ++e;
    const uint32_t before = StepsBits(&steps_[t0], steps_.data() + e, rep, bias);
    std::vector<Step> trial(repl, repl + n);
    trial.insert(trial.end(), steps_.begin() + t1, steps_.begin() + e);
    const uint32_t after = StepsBits(trial.data(), trial.data() + trial.size(), rep, bias);
    if (after == kUnreached || after >= before) return false;
    steps_.erase(steps_.begin() + t0, steps_.begin() + t1);
    steps_.insert(steps_.begin() + t0, repl, repl + n);
    return true;
  }

  // Local rewrites of the parse, each kept only if it saves bits: a literal merged into the
  // copy after it, a copy extended over the tokens after it, a boundary between two copies
  // moved, an offset switched to the next copy's so that one can become a repeat.
  void Cleanup(size_t be) {
    for (int round = 0; round < 4; ++round) {
      bool changed = false;
      for (size_t t = 0; t < steps_.size(); ++t) changed |= ImproveAt(t, be);
      if (!changed) break;
    }
  }

  // Tries the rewrites that start at step t; stops at the first one kept.
  bool ImproveAt(size_t t, size_t be) {
    const Step cur = steps_[t];
    const bool copyNext = t + 1 < steps_.size() && steps_[t + 1].offset != 0;
    if (cur.offset == 0) {
      if (!copyNext) return false;
      const Step nx = steps_[t + 1];
      if (nx.offset > cur.pos || data_[cur.pos] != data_[cur.pos - nx.offset]) return false;
      const Step r{cur.pos, nx.length + 1, nx.offset};
      return TryReplace(t, t + 2, &r, 1);
    }
    // Extend this copy over whole tokens after it, the last one possibly cut short.
    const uint32_t ext = MatchLength(data_, cur.pos, cur.offset, static_cast<uint32_t>(be - cur.pos));
    if (ext > cur.length) {
      uint32_t len = cur.length;
      for (size_t u = t + 1; u < steps_.size(); ++u) {
        const Step nx = steps_[u];
        if (len + nx.length <= ext) {
          len += nx.length;
          const Step r{cur.pos, len, cur.offset};
          if (TryReplace(t, u + 1, &r, 1)) return true;
          continue;
        }
        const uint32_t k = ext - len;
        if (nx.offset != 0 && k > 0 && nx.length - k >= 2) {
          const Step r[2] = {{cur.pos, ext, cur.offset}, {nx.pos + k, nx.length - k, nx.offset}};
          if (TryReplace(t, u + 1, r, 2)) return true;
        }
        break;
      }
    }
    // The next copy's offset over both, or over part of this one.
    if (copyNext) {
      const Step nx = steps_[t + 1];
      if (nx.offset <= cur.pos && nx.offset != cur.offset) {
        uint32_t k = 0;
        while (k < cur.length && data_[nx.pos - 1 - k] == data_[nx.pos - 1 - k - nx.offset]) ++k;
        if (k == cur.length) {
          const Step r{cur.pos, cur.length + nx.length, nx.offset};
          if (TryReplace(t, t + 2, &r, 1)) return true;
        }
        for (uint32_t j = 1; j <= k && cur.length - j >= 2; ++j) {
          const Step r[2] = {{cur.pos, cur.length - j, cur.offset},
                             {nx.pos - j, nx.length + j, nx.offset}};
          if (TryReplace(t, t + 2, r, 2)) return true;
        }
      }
    }
    // This copy at a later copy's offset, so that the later one may become a repeat.
    for (size_t u = t + 1, seen = 0; u < steps_.size() && seen < 2; ++u) {
      const Step nx = steps_[u];
      if (nx.offset == 0) continue;
      ++seen;
      if (nx.offset == cur.offset || nx.offset > cur.pos) continue;
      if (MatchLength(data_, cur.pos, nx.offset, cur.length) < cur.length) continue;
      const Step r{cur.pos, cur.length, nx.offset};
      if (TryReplace(t, t + 1, &r, 1)) return true;
    }
    return false;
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
  std::vector<uint32_t> bound_;  // per position: its dearest slot's cost once all are taken
  std::vector<uint8_t> count_, worst_;  // per position: slots taken, the dearest one
  std::vector<uint32_t> reps_;  // per slot: its last offset, apart for a quick search
  // Earlier positions by their first two bytes, newest first, for the covering offsets:
  // heads per byte pair, then per position (in a ring) the one before it.
  std::vector<uint32_t> pairHead_, pairPrev_;
  size_t pairNext_ = 0;  // positions below this are in the chains
  std::vector<Token> path_;
  std::vector<Step> steps_;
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
  const Settings settings = level == PackLevel::kBest ? Settings{32, 0, 256, 512, 8, true}
                                                      : Settings{8, 2, 32, 256, 0, false};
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
