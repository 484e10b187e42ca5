// Pieces shared by the fuzz targets: the sound system that swallows what it
// is given (so that open makes channels and audio packets get decoded) and a
// little reader of control bytes from the front of an input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/null_sound.h"

namespace vexa::fuzz {

using test::nullSoundSystem;

// Control bytes taken from the front of the input; zeros once it runs out.
struct ControlBytes {
  const uint8_t* data;
  size_t size;
  uint8_t take() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  uint16_t take16() { return uint16_t(take() | take() << 8); }
};

}  // namespace vexa::fuzz
