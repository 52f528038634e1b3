// quandor-tool build / dump: between song files and their readable text form.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/lib/command.h"
#include "tool/lib/output_file.h"
#include "tool/lib/song_file.h"
#include "tool/lib/song_text.h"

namespace quandor::tool {
namespace {

// Keeps the listing to what the usage text promises: the first 20 mistakes, then a count of the
// rest.
constexpr size_t kMaxListedMistakes = 20;

constexpr char kBuildUsage[] =
    "Usage: quandor-tool build TEXT OUT.sng\n"
    "\n"
    "Builds a song file from its text form (described in quandor-song(5)). TEXT '-' reads\n"
    "standard input, OUT '-' writes standard output. Mistakes are reported as\n"
    "FILE:LINE:COLUMN, the first 20 of them and then how many more; then nothing is written\n"
    "and the exit status is 1.\n";

constexpr char kDumpUsage[] =
    "Usage: quandor-tool dump SONG [TEXT]\n"
    "\n"
    "Writes the text form of SONG to TEXT, or to standard output without TEXT or with '-'.\n"
    "Pitches that are the nearest byte to a note are written as that note (C-4, C#4);\n"
    "the others in hex, with the nearest note in a comment at the end of the row. 'build'\n"
    "gives back the same song: the same bytes for an uncompressed song, the same header and\n"
    "rows for a compressed one. The text form is described in quandor-song(5).\n";

// Checks run in order: options, then operand count, then that OUT is not the input, then read,
// parse and write. Usage faults return kBadUsage, input or output faults return kBadInput, and
// nothing is written unless parsing succeeds.
int RunBuild(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  std::string bad;
  if (!Operands(given, args, bad)) {
    std::fprintf(stderr, "quandor-tool build: unknown option %s (see quandor-tool build --help)\n",
                 bad.c_str());
    return kBadUsage;
  }
  if (args.size() != 2) {
    std::fputs(kBuildUsage, stderr);
    return kBadUsage;
  }
  const std::string& textPath = args[0];
  const std::string& outPath = args[1];
  std::vector<uint8_t> raw;
  std::string error;
  // A non-empty answer is an error message, reported against OUT before anything is read or
  // written.
  const std::string same = SameFileAsInput(outPath, {textPath});
  if (!same.empty()) {
    ReportError(outPath, same);
    return kBadUsage;
  }
  // '-' is read through /dev/stdin, so both cases share one reader.
  if (!ReadFileBytes(textPath == "-" ? "/dev/stdin" : textPath, raw, error)) {
    ReportError(textPath, error);
    return kBadInput;
  }
  std::vector<uint8_t> song;
  std::vector<TextError> errors;
  // The raw bytes are handed over as one string; every mistake comes back in errors, not just the
  // first.
  if (!ParseSongText(std::string(raw.begin(), raw.end()), song, errors)) {
    // Mistakes read from standard input are labelled <stdin>, not '-'.
    const std::string name = textPath == "-" ? "<stdin>" : textPath;
    // The first mistakes are the ones to fix; a screenful more helps nobody.
    const size_t shown = std::min<size_t>(errors.size(), kMaxListedMistakes);
    for (size_t i = 0; i < shown; ++i)
      std::fprintf(stderr, "%s:%d:%d: %s\n", name.c_str(), errors[i].line, errors[i].column,
                   errors[i].message.c_str());
    // With 23 mistakes, 20 are listed and then "and 3 more mistakes"; with 21, "and 1 more
    // mistake".
    if (errors.size() > shown)
      std::fprintf(stderr, "%s: and %zu more %s\n", name.c_str(), errors.size() - shown,
                   errors.size() - shown == 1 ? "mistake" : "mistakes");
    return kBadInput;
  }
  // This is reached only after a clean parse, so a text with mistakes never writes OUT.
  if (!WriteFileBytes(outPath, song.data(), song.size(), error)) {
    ReportError(outPath, error);
    return kBadInput;
  }
  return kOk;
}

// Takes SONG and an optional TEXT, and runs the same checks and exit statuses as RunBuild.
int RunDump(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  std::string bad;
  if (!Operands(given, args, bad)) {
    std::fprintf(stderr, "quandor-tool dump: unknown option %s (see quandor-tool dump --help)\n",
                 bad.c_str());
    return kBadUsage;
  }
  if (args.empty() || args.size() > 2) {
    std::fputs(kDumpUsage, stderr);
    return kBadUsage;
  }
  const std::string& songPath = args[0];
  // Without TEXT the output path is '-', which is standard output as the usage text says.
  const std::string outPath = args.size() == 2 ? args[1] : "-";
  std::vector<uint8_t> bytes;
  std::string error;
  const std::string same = SameFileAsInput(outPath, {songPath});
  if (!same.empty()) {
    ReportError(outPath, same);
    return kBadUsage;
  }
  if (!ReadFileBytes(songPath, bytes, error)) {
    ReportError(songPath, error);
    return kBadInput;
  }
  std::string text;
  // A song that cannot be turned into text is reported against SONG, and nothing is written.
  if (!PrintSongText(bytes.data(), bytes.size(), text, error)) {
    ReportError(songPath, error);
    return kBadInput;
  }
  // The text's characters are written out unchanged as bytes.
  if (!WriteFileBytes(outPath, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error)) {
    ReportError(outPath, error);
    return kBadInput;
  }
  return kOk;
}

// Static objects that give each command's name, summary, usage and entry point to Registration.
const Registration kBuild({"build", "build a song file from its text form", kBuildUsage, RunBuild});
const Registration kDump({"dump", "write a song's text form", kDumpUsage, RunDump});

}  // namespace
}  // namespace quandor::tool
