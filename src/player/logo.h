// The built-in logo movie shown for 2250 ms after the list: a complete movie
// image in the program's data, opened from memory.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vexa {

struct LogoImage {
  const uint8_t* data;
  size_t size;  // 0 when this build carries no logo
};

LogoImage builtInLogo();

}  // namespace vexa
