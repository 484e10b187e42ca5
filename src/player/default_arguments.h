// The default-arguments block embedded in the vexaplay binary: a marker of 16
// bytes followed by 512 bytes of text filled up with '~'.  `vexa bundle`
// finds the marker in a copy of the player and writes ":<offset> /r" into the
// text, so the copy plays the movie appended to it.  The format helpers are
// header-only so the vexa tool can use them without the player library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

#define VEXA_DEFAULT_ARGUMENTS_MARKER "@VexaDefaultArgs"
constexpr size_t kDefaultArgumentsMarkerSize = 16;
constexpr size_t kDefaultArgumentsBlockSize = 512;
static_assert(sizeof(VEXA_DEFAULT_ARGUMENTS_MARKER) - 1 == kDefaultArgumentsMarkerSize);

// The default arguments of this program: the block's text cut at the first
// '~' (at most 511 characters).
std::string defaultArguments();

// The text of a block as the player reads it.
inline std::string defaultArgumentsFromBlock(std::string_view block) {
  size_t n = 0;
  while (n < block.size() && n < kDefaultArgumentsBlockSize - 1 && block[n] != '~' && block[n] != '\0') ++n;
  return std::string(block.substr(0, n));
}

// Whether the 512 bytes at text look like a block: printable characters
// ending in '~' (a patched block keeps at least one '~' of its filling).
inline bool isDefaultArgumentsText(std::string_view text) {
  if (text.size() < kDefaultArgumentsBlockSize || text[kDefaultArgumentsBlockSize - 1] != '~') return false;
  for (size_t i = 0; i < kDefaultArgumentsBlockSize; ++i)
    if (text[i] < ' ' || text[i] > '~') return false;
  return true;
}

// Offset of the block's text (just after the marker) in a program image, or
// npos when there is no block or more than one.
inline size_t findDefaultArgumentsBlock(std::string_view image) {
  std::string_view marker(VEXA_DEFAULT_ARGUMENTS_MARKER, kDefaultArgumentsMarkerSize);
  size_t found = std::string_view::npos;
  for (size_t at = image.find(marker); at != std::string_view::npos; at = image.find(marker, at + 1)) {
    size_t text = at + kDefaultArgumentsMarkerSize;
    if (!isDefaultArgumentsText(image.substr(text))) continue;  // e.g. the marker text in a tool
    if (found != std::string_view::npos) return std::string_view::npos;
    found = text;
  }
  return found;
}

// The block text that plays the movie at byte offset `offset` of the program
// itself, on a black background.
inline std::string bundledMovieArguments(uint64_t offset) {
  std::string text = ":" + std::to_string(offset) + " /r";
  text.resize(kDefaultArgumentsBlockSize, '~');
  return text;
}

}  // namespace vexa
