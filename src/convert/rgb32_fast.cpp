// Fast 32-bit converters, SSE2, and their installation.
#include "convert/descriptors.h"
#include "convert/rgb32_fast.h"

namespace vexa {

// From rgb32_fast_avx2.cpp; call only on a processor with AVX2.
const ConverterEntry* rgb32Avx2Converters(bool redFirst, bool alpha);

namespace {

void install(FormatDescriptor& d, const ConverterEntry* entries) {
  for (int i = 0; i < 6; ++i) d.converters[6 + i] = entries[i];
}

}  // namespace

void installRgb32FastConverters(FastPathLevel level) {
  FormatDescriptor* descriptors[4] = {&bgrx32Descriptor, &rgbx32Descriptor, &bgra32Descriptor,
                                      &rgba32Descriptor};
  for (int i = 0; i < 4; ++i) {
    const bool redFirst = i & 1, alpha = i >= 2;
    FormatDescriptor& d = *descriptors[i];
    switch (level) {
      case FastPathLevel::kNone:
        install(d, d.converters);
        break;
      case FastPathLevel::kSse2:
        install(d, redFirst ? (alpha ? kRgb32Fast<Sse2, true, true> : kRgb32Fast<Sse2, true, false>)
                            : (alpha ? kRgb32Fast<Sse2, false, true> : kRgb32Fast<Sse2, false, false>));
        break;
      case FastPathLevel::kAvx2:
        install(d, rgb32Avx2Converters(redFirst, alpha));
        break;
    }
  }
}

}  // namespace vexa
