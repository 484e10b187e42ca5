#include "convert/fast_converters.h"

#include "convert/descriptors.h"

namespace vexa {

void installFastConverters(FastPathLevel level) {
  installRgb32FastConverters(level);
  installRgb24FastConverters(level);
  installRgb16FastConverters(level);
  installYuv422FastConverters(level);
}

}  // namespace vexa
