// libFuzzer target: the player's argument text.  The input is split into
// default arguments, command line and quick-play text at the first two NUL
// bytes; the whole path from the joined text to resolved movie names runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\0');
  size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
  std::string defaults = input.substr(0, first);
  std::string line = first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  std::string quick = second == std::string::npos ? std::string() : input.substr(second + 1);

  std::string text = vexa::buildArgumentText(defaults, line, [&] { return quick; });
  vexa::ParsedArguments parsed = vexa::parseArguments(text, 1920, 1080);
  if (parsed.status != vexa::ArgumentStatus::ok) return 0;
  vexa::MovieList list(parsed.movieList);
  int names = 0;
  for (auto name = list.takeFirst(parsed.settings); name && names < 1000; name = list.next(), ++names)
    vexa::resolveMovieName(*name);
  return 0;
}
