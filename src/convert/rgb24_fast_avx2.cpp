// Fast 24-bit converters, AVX2.
#include "cpu/features.h"
#if VEXA_X86
#include "convert/rgb24_fast.h"

namespace vexa {

// R,G,B tables when redFirst is set, B,G,R tables otherwise.
const ConverterEntry* rgb24Avx2Converters(bool redFirst) {
  return redFirst ? kRgb24Fast<Avx2, true> : kRgb24Fast<Avx2, false>;
}

// Luma-limited counterpart, with null grey entries.
const ConverterEntry* rgb24Avx2ExactPlain(bool redFirst) {
  return redFirst ? kRgb24ExactPlain<Avx2, true> : kRgb24ExactPlain<Avx2, false>;
}

}  // namespace vexa

#endif  // VEXA_X86
