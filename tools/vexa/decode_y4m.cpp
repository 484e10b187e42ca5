#include <cstdio>

#include "decode_parts.h"

namespace vexa::tool {

// Not built yet; replaced by the real output.
int decodeVideoY4m(const DecodeOptions&) {
  std::fprintf(stderr, "vexa decode: this output is not available in this build\n");
  return 1;
}

}  // namespace vexa::tool
