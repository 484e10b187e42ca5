// Fast 32-bit converters, SSE2, and their installation.
#include "convert/descriptors.h"
#include "convert/rgb32_fast.h"

namespace vexa {

// From rgb32_fast_avx2.cpp; call only on a processor with AVX2.
const ConverterEntry* rgb32Avx2Converters(bool redFirst, bool alpha);
const ConverterEntry* rgb32Avx2ExactPlain(bool redFirst, bool alpha);

namespace {

const ConverterEntry* sse2Converters(bool redFirst, bool alpha) {
  if (redFirst) return alpha ? kRgb32Fast<Sse2, true, true> : kRgb32Fast<Sse2, true, false>;
  return alpha ? kRgb32Fast<Sse2, false, true> : kRgb32Fast<Sse2, false, false>;
}

const ConverterEntry* sse2ExactPlain(bool redFirst, bool alpha) {
  if (redFirst) return alpha ? kRgb32ExactPlain<Sse2, true, true> : kRgb32ExactPlain<Sse2, true, false>;
  return alpha ? kRgb32ExactPlain<Sse2, false, true> : kRgb32ExactPlain<Sse2, false, false>;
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
        installConverters(d, nullptr, nullptr);
        break;
      case FastPathLevel::kSse2:
        installConverters(d, sse2Converters(redFirst, alpha), sse2ExactPlain(redFirst, alpha));
        break;
      case FastPathLevel::kAvx2:
        installConverters(d, rgb32Avx2Converters(redFirst, alpha), rgb32Avx2ExactPlain(redFirst, alpha));
        break;
    }
  }
}

}  // namespace vexa
