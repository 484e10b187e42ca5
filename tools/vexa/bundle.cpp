// vexa bundle: a self-running program made of a copy of the player with a
// movie appended; the copy's default arguments point at the movie.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "commands.h"
#include "player/default_arguments.h"

namespace vexa::tool {

namespace {

// Prints the usage to stdout for --help and to stderr when the arguments are wrong.
void printBundleHelp(FILE* out) {
  std::fprintf(out,
               "Usage: vexa bundle MOVIE.vxa -o PROGRAM [--player PATH]\n"
               "\n"
               "Writes PROGRAM: a copy of the vexaplay player with MOVIE appended.  Run\n"
               "without arguments, PROGRAM plays the movie on a black background.\n"
               "\n"
               "  -o PROGRAM     the program to write (made executable)\n"
               "  --player PATH  the player to copy (default: vexaplay next to vexa)\n"
               "  --help         show this help\n");
}

// Reads the whole file as raw bytes. It returns false if the file cannot be opened or if a read
// error sets badbit.
bool readWhole(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  *data = buffer.str();
  return true;
}

// Looks for vexaplay in the directory of the running executable, using the /proc/self/exe link.
// readlink does not add a terminator, so only n bytes are used. If the link cannot be read, the
// bare name is returned.
std::string defaultPlayerPath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "vexaplay";
  std::string path(self, static_cast<size_t>(n));
  size_t slash = path.find_last_of('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "vexaplay";
}

// Accepts data of at least 44 bytes that starts with "VXA" and a revision letter from 'f' to 'i'.
// For example, "VXAi" passes and "VXAe" fails.
bool isMovie(const std::string& data) {
  return data.size() >= 44 && data.compare(0, 3, "VXA") == 0 && data[3] >= 'f' && data[3] <= 'i';
}

// Writes next to the target and renames, so a failed write never leaves a
// half program under the target's name.
bool writeProgram(const std::string& path, const std::string& player, const std::string& movie) {
  // The temporary file sits next to the target, so rename can replace the target in one step.
  std::string temp = path + ".tmp-bundle";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(player.data(), static_cast<std::streamsize>(player.size()));
    out.write(movie.data(), static_cast<std::streamsize>(movie.size()));
    // Closing flushes the stream, so the check after it also catches a write that failed only on
    // flush.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  // umask cannot be read without setting it, so the mask is set to 0 and at once restored.
  mode_t mask = umask(0);
  umask(mask);
  // Gives the program 0777 minus the mask, so a mask of 022 yields 0755. The temporary file is
  // removed if either step fails.
  if (chmod(temp.c_str(), 0777 & ~mask) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// argv holds only the words after "bundle", so scanning starts at index 0. Options may come in any
// order. An -o or --player with nothing after it falls into the unknown-or-incomplete branch.
int runBundle(int argc, char** argv) {
  std::string moviePath, outputPath, playerPath;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printBundleHelp(stdout);
      return 0;
    } else if (arg == "-o" && i + 1 < argc) {
      outputPath = argv[++i];
    } else if (arg == "--player" && i + 1 < argc) {
      playerPath = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "vexa bundle: unknown or incomplete option '%s'\n", arg.c_str());
      printBundleHelp(stderr);
      return 2;
    } else if (moviePath.empty()) {
      moviePath = arg;
    } else {
      std::fprintf(stderr, "vexa bundle: more than one movie given\n");
      return 2;
    }
  }
  if (moviePath.empty() || outputPath.empty()) {
    printBundleHelp(stderr);
    return 2;
  }
  // The default is used only when --player was not given.
  if (playerPath.empty()) playerPath = defaultPlayerPath();

  std::string movie, player;
  if (!readWhole(moviePath, &movie)) {
    std::fprintf(stderr, "vexa bundle: cannot read %s: %s\n", moviePath.c_str(), std::strerror(errno));
    return 1;
  }
  // The movie's signature is checked before the player is read.
  if (!isMovie(movie)) {
    std::fprintf(stderr, "vexa bundle: %s is not a Vexa movie\n", moviePath.c_str());
    return 1;
  }
  if (!readWhole(playerPath, &player)) {
    std::fprintf(stderr, "vexa bundle: cannot read the player %s: %s\n", playerPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // A result of npos means the player bytes contain no default-arguments block.
  size_t block = findDefaultArgumentsBlock(player);
  if (block == std::string::npos) {
    std::fprintf(stderr, "vexa bundle: %s has no default-arguments block (not a vexaplay binary?)\n",
                 playerPath.c_str());
    return 1;
  }
  // The arguments are built from the player's length, and the movie bytes are written straight
  // after the player bytes.
  std::string text = bundledMovieArguments(player.size());
  // Exactly kDefaultArgumentsBlockSize bytes at the block are replaced with the new argument text.
  player.replace(block, kDefaultArgumentsBlockSize, text);
  if (!writeProgram(outputPath, player, movie)) {
    std::fprintf(stderr, "vexa bundle: cannot write %s: %s\n", outputPath.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace vexa::tool
