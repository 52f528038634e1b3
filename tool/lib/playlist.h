// The playlist of `quandor-tool play`: files and directories in the order given, a directory's
// songs in natural order, optionally shuffled with a seed that makes the order repeatable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tool {

// Natural order of names: runs of digits compare by their value ("song2" before "song10"),
// everything else byte by byte; names that compare equal that way (leading zeros) fall back to
// plain byte order, so the order is total.
bool NaturalLess(const std::string& a, const std::string& b);

// True for a name ending in ".sng" in any letter case.
bool IsSongName(const std::string& name);

struct PlaylistProblem {
  std::string path;
  std::string reason;  // one line in the system's words
};

// Expands the operands: a file is taken as it is (the loader judges it later); a directory
// gives its song files (not hidden ones) in natural order, and with recursive those of its
// subdirectories too, each subdirectory's songs at its place in the natural order of the
// entries. Operands that cannot be read are reported in problems and left out.
std::vector<std::string> BuildPlaylist(const std::vector<std::string>& operands, bool recursive,
                                       std::vector<PlaylistProblem>& problems);

// Puts the songs in a random order that depends only on seed and the list's length (our own
// generator and Fisher-Yates, so the order is the same with every compiler and library).
void ShufflePlaylist(std::vector<std::string>& songs, uint64_t seed);

}  // namespace quandor::tool
