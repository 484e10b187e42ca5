// Fast 32-bit converters, AVX2.
#include "cpu/features.h"
#if VEXA_X86
#include "convert/rgb32_fast.h"

namespace vexa {

// Mirrors sse2Converters with the AVX2 instantiations; redFirst picks R,G,B order, and alpha picks
// the layouts that carry alpha in the fourth byte.
const ConverterEntry* rgb32Avx2Converters(bool redFirst, bool alpha) {
  if (redFirst) return alpha ? kRgb32Fast<Avx2, true, true> : kRgb32Fast<Avx2, true, false>;
  return alpha ? kRgb32Fast<Avx2, false, true> : kRgb32Fast<Avx2, false, false>;
}

// Luma-limited counterpart, with null grey entries.
const ConverterEntry* rgb32Avx2ExactPlain(bool redFirst, bool alpha) {
  if (redFirst) return alpha ? kRgb32ExactPlain<Avx2, true, true> : kRgb32ExactPlain<Avx2, true, false>;
  return alpha ? kRgb32ExactPlain<Avx2, false, true> : kRgb32ExactPlain<Avx2, false, false>;
}

}  // namespace vexa

#endif  // VEXA_X86
