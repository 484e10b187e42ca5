#include "player/default_arguments.h"

namespace vexa {

namespace {

#define VEXA_TILDE_8 "~~~~~~~~"
#define VEXA_TILDE_64 VEXA_TILDE_8 VEXA_TILDE_8 VEXA_TILDE_8 VEXA_TILDE_8 VEXA_TILDE_8 VEXA_TILDE_8 VEXA_TILDE_8 VEXA_TILDE_8
#define VEXA_TILDE_512 VEXA_TILDE_64 VEXA_TILDE_64 VEXA_TILDE_64 VEXA_TILDE_64 VEXA_TILDE_64 VEXA_TILDE_64 VEXA_TILDE_64 VEXA_TILDE_64

// Patched in the binary file by `vexa bundle`, so it must be read from memory
// at run time (volatile) and must survive the linker (used).
__attribute__((used)) volatile const char kDefaultArgumentsBlock[] =
    VEXA_DEFAULT_ARGUMENTS_MARKER VEXA_TILDE_512;

static_assert(sizeof(kDefaultArgumentsBlock) == kDefaultArgumentsMarkerSize + kDefaultArgumentsBlockSize + 1);

}  // namespace

std::string defaultArguments() {
  char text[kDefaultArgumentsBlockSize];
  for (size_t i = 0; i < kDefaultArgumentsBlockSize; ++i)
    text[i] = kDefaultArgumentsBlock[kDefaultArgumentsMarkerSize + i];
  return defaultArgumentsFromBlock(std::string_view(text, kDefaultArgumentsBlockSize));
}

}  // namespace vexa
