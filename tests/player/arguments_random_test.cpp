// Random argument texts: the parser must never crash, and what it accepts
// must hold together.
#include <gtest/gtest.h>

#include <random>

#include "player/arguments.h"

namespace vexa {
namespace {

// Builds 0 to 80 characters drawn evenly from an alphabet heavy in switch letters, slashes,
// quotes, digits and separators, so that most texts reach the parser's special cases.
std::string randomText(std::mt19937& rng) {
  static const char kAlphabet[] = "/-!#;.\"~:| \t0123456789LFTMEUIZSQJRCNGPKAXYWHDBlfrqsx|abc\\";
  // sizeof counts the terminating NUL, so subtracting 2 gives the index of the last real
  // character.
  std::uniform_int_distribution<size_t> length(0, 80), pick(0, sizeof kAlphabet - 2);
  std::string text(length(rng), ' ');
  for (char& c : text) c = kAlphabet[pick(rng)];
  return text;
}

// An accepted movie list must hold names only, so no '/' may stand outside a pair of quotes.
bool slashOutsideQuotes(const std::string& text) {
  bool quoted = false;
  size_t lastQuote = text.rfind('"');
  size_t quotes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      ++quotes;
      // an unbalanced final quote protects nothing
      quoted = !quoted && !(i == lastQuote && quotes % 2 == 1);
    } else if (text[i] == '/' && !quoted) {
      return true;
    }
  }
  return false;
}

TEST(ArgumentsRandom, AcceptedTextsLeaveOnlyNames) {
  std::mt19937 rng(20261216);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string defaults = randomText(rng), line = randomText(rng), quick = randomText(rng);
    std::string text = buildArgumentText(defaults, line, [&] { return quick; });
    // Joining adds at most one separator beyond the combined lengths of the three parts.
    ASSERT_LE(text.size(), defaults.size() + line.size() + quick.size() + 1);
    ParsedArguments p = parseArguments(text, 800, 600);
    if (p.status != ArgumentStatus::ok) continue;
    ++accepted;
    ASSERT_FALSE(p.movieList.empty()) << text;
    ASSERT_FALSE(slashOutsideQuotes(p.movieList)) << text << " -> " << p.movieList;
    ASSERT_LE(p.settings.windowStyle, 99u);
    // Bit 31 of openFlags must stay clear whatever the text holds.
    ASSERT_EQ(p.settings.openFlags & 0x80000000u, 0u) << text;
    ASSERT_EQ(p.settings.displayFlags & ~(displayopen::changeMode | displayopen::styleMask), 0u) << text;
    if (p.settings.frameRateDen != -1) {
      ASSERT_GE(p.settings.frameRateDen, 0) << text;
    }
    MovieList list(p.movieList);
    int names = 0;
    // Every accepted list has to yield at least one name and fewer than 100; the counter also ends
    // a list that would never run out.
    for (auto name = list.takeFirst(p.settings); name; name = list.next()) {
      resolveMovieName(*name);
      ASSERT_LT(++names, 100);
    }
    ASSERT_GE(names, 1) << text;
  }
  EXPECT_GT(accepted, 100);  // the generator reaches the accepting paths
}

}  // namespace
}  // namespace vexa
