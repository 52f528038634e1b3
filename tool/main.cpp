// quandor-tool: renders, shows, builds and converts songs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quandor_version.h"
#include "tool/lib/command.h"
#include "tool/lib/output_file.h"

namespace quandor::tool {

// Constructed on its first call, so callers running during static initialisation always find it
// built.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

namespace {
void Overview(FILE* out) {
  std::fprintf(out,
               "Usage: quandor-tool COMMAND [OPTIONS] ...\n"
               "       quandor-tool --version\n\nCommands:\n");
  // Sorts a copy, so the help lists names alphabetically while main searches the registry in its
  // own order.
  std::vector<Command> sorted = Commands();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const Command& c : sorted) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'quandor-tool COMMAND --help' describes a command.\n");
}
}  // namespace

}  // namespace quandor::tool

int main(int argc, char** argv) {
  using namespace quandor::tool;
  if (argc < 2) {
    Overview(stderr);
    return kBadUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    Overview(stdout);
    return kOk;
  }
  if (name == "--version" || name == "-V") {
    std::printf("quandor-tool %s\n", QUANDOR_VERSION_STRING);
    return kOk;
  }
  // Reached only for a command name, after the help and version paths have returned.
  InstallOutputSignalHandlers();
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    // --help anywhere before a "--" that ends the options.
    const auto end = std::find(args.begin(), args.end(), "--");
    if (std::find(args.begin(), end, "--help") != end) {
      std::fputs(c.usage, stdout);
      return kOk;
    }
    return c.run(args);
  }
  // Reached when no registered command matches the name.
  std::fprintf(stderr, "quandor-tool: unknown command '%s'\n", name.c_str());
  Overview(stderr);
  return kBadUsage;
}
