/*
 * Picks a subcommand by matching the first argument against a fixed table and runs it with the
 * remaining arguments, returning its exit code. Help words print usage to stdout and return 0; a
 * missing or unknown command prints usage to stderr and returns 2.
 */
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

const Command kCommands[] = {
    {"info", vexa::tool::runInfo, "show a movie's header, index and tracks"},
    {"decode", vexa::tool::runDecode, "decode video to Y4M/raw/PNG and audio to WAV"},
    {"encode", vexa::tool::runEncode, "write a movie from Y4M video and WAV audio"},
    {"bundle", vexa::tool::runBundle, "make a self-running program from a movie"},
};

void printUsage(FILE* out) {
  std::fprintf(out, "Usage: vexa COMMAND [ARGS...]\n\nCommands:\n");
  // %-8s pads each name to eight columns so the summaries line up.
  for (const Command& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out, "\nRun 'vexa COMMAND --help' for the options of a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    printUsage(stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    // Dropping the program and command names means each command sees only its own options,
    // starting at argv[0].
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "vexa: unknown command '%s'\n", argv[1]);
  printUsage(stderr);
  return 2;
}
