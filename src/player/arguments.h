// The player's argument text: default arguments, command line and quick-play
// text joined into one text, the slash switches taken out of it, and the
// movie names that remain.  Pure text handling (no SDL, no files), so it can
// be tested and fuzzed on its own.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "player/launch_settings.h"

namespace vexa {

constexpr size_t kArgumentTextLimit = 1023;
constexpr size_t kDefaultArgumentsLimit = 511;
constexpr size_t kQuickPlayLimit = 256;

extern const char kHelpTitle[];
extern const char kHelpText[];
extern const char kArgumentsTooLongText[];

// Joins argv[1..argc-1] with single spaces.  An argument that is a movie name
// (it does not start with '/', it names an existing file, or it holds more
// than one '/' and does not read as switches alone) is put in double quotes
// when it holds a '/' or a blank, so that the slashes of a Linux path are
// never read as switches.  isExistingPath is asked only about arguments that
// start with '/'.
std::string joinCommandLine(int argc, const char* const* argv,
                            const std::function<bool(const std::string&)>& isExistingPath);

// Removes every "/-x" and, before it, every earlier "/x" with its value.
void applyCancels(std::string& text);

// Replaces the first bare "/!" by nothing and appends the quick-play text.
// Returns false when there was none; quickPlay is called only when needed.
bool expandQuickPlay(std::string& text, const std::function<std::string()>& quickPlay);

// Default arguments (cut at the first '~', at most 511 characters) followed
// directly by the command line, with the cancels applied and /! expanded.
std::string buildArgumentText(std::string_view defaults, const std::string& commandLine,
                              const std::function<std::string()>& quickPlay);

enum class ArgumentStatus {
  ok,          // settings and movieList are valid
  showHelp,    // a leftover switch, a bad value or an empty list
  tooLong,     // the argument text is longer than 1023 characters
};

struct ParsedArguments {
  ArgumentStatus status = ArgumentStatus::showHelp;
  LaunchSettings settings;
  std::string movieList;  // trimmed; the names still to be taken
};

// Takes every known switch out of the argument text, in the player's order,
// and returns the settings and the movie list.  screenWidth/Height are the
// primary screen's size (replaced by /D).
ParsedArguments parseArguments(std::string text, uint32_t screenWidth, uint32_t screenHeight);

// One movie name as the player opens it.
struct MovieSource {
  enum class Kind { byName, ownExecutable, fileAtOffset };
  Kind kind = Kind::byName;
  std::string path;     // byName: with ".vxa" added when it has no extension
  uint64_t offset = 0;  // ownExecutable, fileAtOffset: byte offset of the movie
};

// Takes the next name from the front of the list (quotes dropped, trimmed).
// Returns nothing when the list holds no more names.
std::optional<std::string> takeMovieName(std::string& list);

MovieSource resolveMovieName(const std::string& name);

// The movie list as the player walks it: the names still to play and the
// whole list, kept to play it again when the list loops.
class MovieList {
 public:
  explicit MovieList(std::string list) : saved_(list), rest_(std::move(list)) {}

  // Takes the first name; when another follows, the list as a whole loops:
  // listLoops takes fileLoops and fileLoops becomes 1.
  std::optional<std::string> takeFirst(LaunchSettings& settings);
  std::optional<std::string> next() { return takeMovieName(rest_); }
  bool hasMore() const;
  void restart() { rest_ = saved_; }
  void clear() { rest_.clear(); }

 private:
  std::string saved_;
  std::string rest_;
};

// Fraction value of /F, /W and /H as numerator and denominator; exposed for
// tests.  text starts after the switch letter; *used gets the characters read.
struct Fraction {
  int32_t num = 0;
  int32_t den = 1;
};
std::optional<Fraction> readFraction(std::string_view text, size_t* used);

}  // namespace vexa
