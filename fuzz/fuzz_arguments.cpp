// The player's argument text: default arguments, command line and quick-play
// text (the input split at its first two zero bytes) joined, parsed into
// settings, and the movie list walked to its end.  The command line also goes
// through joinCommandLine, split at line feeds into arguments.
#include <cstdint>
#include <string>
#include <vector>

#include "player/arguments.h"

using namespace vexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
  const std::string defaults = input.substr(0, first);
  const std::string commandLine =
      first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  const std::string quickPlay = second == std::string::npos ? std::string() : input.substr(second + 1);

  // argv from the command line's lines; a path "exists" when its length is odd.
  std::vector<std::string> args = {"vexaplay"};
  size_t start = 0;
  while (start <= commandLine.size()) {
    const size_t end = commandLine.find('\n', start);
    args.push_back(commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const std::string joined = joinCommandLine(int(argv.size()), argv.data(),
                                             [](const std::string& path) { return path.size() & 1; });

  const std::string text = buildArgumentText(defaults, joined, [&] { return quickPlay; });
  ParsedArguments parsed = parseArguments(text, 1920, 1080);
  if (parsed.status == ArgumentStatus::ok) {
    MovieList list(parsed.movieList);
    LaunchSettings settings = parsed.settings;
    for (std::optional<std::string> name = list.takeFirst(settings); name; name = list.next())
      (void)resolveMovieName(*name);
  }
  std::string rest = text;
  while (std::optional<std::string> name = takeMovieName(rest)) {
    if (name->empty() && rest.empty()) break;
    (void)resolveMovieName(*name);
  }
  return 0;
}
