/*
 * Turns command-line operands into an ordered list of song paths and can shuffle that list
 * repeatably. BuildPlaylist stats each operand; it keeps files as given and hands directories to
 * AddDirectory. AddDirectory reads a directory whole, sorts the entries with NaturalLess, then
 * recurses into subdirectories or appends songs. A failure to stat or open a path is collected as
 * a PlaylistProblem and does not stop the walk. ShufflePlaylist draws from a SplitMix64 state
 * seeded by the caller.
 */
#include "tool/lib/playlist.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quandor::tool {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// -1, 0 or 1 by the natural order, ignoring leading zeros.
int NaturalCompare(const std::string& a, const std::string& b) {
  // Both names are walked in step, and a digit run present in both at the same place is compared
  // as a whole number. For "song2" against "song10", the "song" parts match, then the run "2" has
  // fewer digits than "10", so the result is -1.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Leading zeros are skipped, so "a007" and "a7" both compare the run "7" and come out equal
      // here; NaturalLess then orders them by bytes.
      size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      size_t ae = ai, be = bj;
      while (ae < a.size() && IsDigit(a[ae])) ++ae;
      while (be < b.size() && IsDigit(b[be])) ++be;
      // Numbers of any length: more significant digits is larger, else digit by digit.
      if (ae - ai != be - bj) return ae - ai < be - bj ? -1 : 1;
      for (size_t k = 0; k < ae - ai; ++k)
        if (a[ai + k] != b[bj + k]) return a[ai + k] < b[bj + k] ? -1 : 1;
      i = ae, j = be;
      continue;
    }
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[j]);
    if (x != y) return x < y ? -1 : 1;
    ++i, ++j;
  }
  // When one name is a prefix of the other, the longer one sorts later.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  // A trailing slash is not doubled: "music/" and "music" both give "music/a.sng".
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void AddDirectory(const std::string& dir, bool recursive, std::vector<std::string>& out,
                  std::vector<PlaylistProblem>& problems, int depth) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    problems.push_back({dir, std::strerror(errno)});
    return;
  }
  struct Entry {
    std::string name;
    bool directory;
  };
  // Entries are gathered and the handle is closed before any recursion, so only one directory is
  // open at a time. Once sorted, readdir's order no longer matters.
  std::vector<Entry> entries;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden files, "." and ".."
    struct stat st;
    const std::string path = Join(dir, name);
    if (stat(path.c_str(), &st) != 0) continue;  // a dangling link is no song
    // stat follows links, so a link to a directory is walked as a directory. From depth 32 on,
    // subdirectories are dropped and no problem is reported.
    if (S_ISDIR(st.st_mode)) {
      // Links may loop; a depth far beyond any real collection stops them.
      if (recursive && depth < 32) entries.push_back({name, true});
    } else if (IsSongName(name)) {
      entries.push_back({name, false});
    }
  }
  closedir(d);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return NaturalLess(a.name, b.name); });
  for (const Entry& e : entries) {
    if (e.directory)
      AddDirectory(Join(dir, e.name), recursive, out, problems, depth + 1);
    else
      out.push_back(Join(dir, e.name));
  }
}

// SplitMix64: small, well mixed and the same everywhere.
uint64_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A uniform value below bound (bound > 0), without the bias of a plain modulo.
uint64_t RandomBelow(uint64_t& state, uint64_t bound) {
  // limit is the largest multiple of bound not above UINT64_MAX, and draws at or above it are
  // retried. For bound 10, UINT64_MAX ends in 5, so limit ends in 610 and each residue gets
  // equally many draws.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  for (;;) {
    const uint64_t r = NextRandom(state);
    if (r < limit) return r % bound;
  }
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  const int c = NaturalCompare(a, b);
  return c != 0 ? c < 0 : a < b;
}

bool IsSongName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  // Only ASCII letters are lowered, so ".SNG" and ".Sng" match.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".sng";
}

std::vector<std::string> BuildPlaylist(const std::vector<std::string>& operands, bool recursive,
                                       std::vector<PlaylistProblem>& problems) {
  std::vector<std::string> songs;
  for (const std::string& operand : operands) {
    struct stat st;
    // A file operand is kept whatever its extension; only directory entries are filtered by
    // IsSongName. An operand given twice appears twice.
    if (stat(operand.c_str(), &st) != 0) {
      problems.push_back({operand, std::strerror(errno)});
    } else if (S_ISDIR(st.st_mode)) {
      AddDirectory(operand, recursive, songs, problems, 0);
    } else {
      songs.push_back(operand);
    }
  }
  return songs;
}

void ShufflePlaylist(std::vector<std::string>& songs, uint64_t seed) {
  uint64_t state = seed;
  // Fisher-Yates from the end: position i-1 swaps with a draw below i. A list of 0 or 1 songs is
  // left as it is, and the same seed and length always give the same order.
  for (size_t i = songs.size(); i > 1; --i) {
    const size_t j = static_cast<size_t>(RandomBelow(state, i));
    std::swap(songs[i - 1], songs[j]);
  }
}

}  // namespace quandor::tool
