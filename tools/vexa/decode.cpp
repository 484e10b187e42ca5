#include <cstdio>

#include "commands.h"

namespace vexa::tool {

// Not built yet; replaced by the real command.
int runDecode(int, char**) {
  std::fprintf(stderr, "vexa decode: not available in this build\n");
  return 1;
}

}  // namespace vexa::tool
