// Fast 32-bit converters, SSE2, and their installation.
#include "cpu/features.h"
#if VEXA_X86
#include "convert/descriptors.h"
#include "convert/rgb32_fast.h"

namespace vexa {

// From rgb32_fast_avx2.cpp; call only on a processor with AVX2.
const ConverterEntry* rgb32Avx2Converters(bool redFirst, bool alpha);
// Luma-limited counterpart, under the same AVX2 condition.
const ConverterEntry* rgb32Avx2ExactPlain(bool redFirst, bool alpha);

namespace {

// One of four SSE2 kRgb32Fast instantiations, chosen by byte order and alpha.
const ConverterEntry* sse2Converters(bool redFirst, bool alpha) {
  if (redFirst) return alpha ? kRgb32Fast<Sse2, true, true> : kRgb32Fast<Sse2, true, false>;
  return alpha ? kRgb32Fast<Sse2, false, true> : kRgb32Fast<Sse2, false, false>;
}

// Same choice among the luma-limited tables, whose grey entries are null.
const ConverterEntry* sse2ExactPlain(bool redFirst, bool alpha) {
  if (redFirst) return alpha ? kRgb32ExactPlain<Sse2, true, true> : kRgb32ExactPlain<Sse2, true, false>;
  return alpha ? kRgb32ExactPlain<Sse2, false, true> : kRgb32ExactPlain<Sse2, false, false>;
}

}  // namespace

void installRgb32FastConverters(FastPathLevel level, DescriptorTable& table) {
  const Layout layouts[4] = {Layout::kBgrx32, Layout::kRgbx32, Layout::kBgra32, Layout::kRgba32};
  for (int i = 0; i < 4; ++i) {
    // The order of layouts makes bit 0 of i the red-first flag and i >= 2 the alpha flag: kBgrx32
    // is 0, kRgbx32 1, kBgra32 2, kRgba32 3.
    const bool redFirst = i & 1, alpha = i >= 2;
    FormatDescriptor& d = table[static_cast<uint32_t>(layouts[i])];
    switch (level) {
      // kDetected and kNone both install null for both tables.
      case FastPathLevel::kDetected:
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

#endif  // VEXA_X86
