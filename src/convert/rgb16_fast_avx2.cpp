// Fast 16-bit converters, AVX2.

#include "cpu/features.h"
#if VEXA_X86
#include "convert/rgb16_fast.h"

namespace vexa {

// Any kind other than 1 or 2 gets the shared-field table.
const ConverterEntry* rgb16Avx2Converters(int kind) {
  if (kind == kFields4444) return kRgb16Fast<Avx2, kFields4444>;
  if (kind == kFields1555) return kRgb16Fast<Avx2, kFields1555>;
  return kRgb16Fast<Avx2, kSharedFields>;
}

// Same kind mapping for the luma-limited tables, whose third and sixth entries, the grey ones, are
// null.
const ConverterEntry* rgb16Avx2ExactPlain(int kind) {
  if (kind == kFields4444) return kRgb16ExactPlain<Avx2, kFields4444>;
  if (kind == kFields1555) return kRgb16ExactPlain<Avx2, kFields1555>;
  return kRgb16ExactPlain<Avx2, kSharedFields>;
}

}  // namespace vexa

#endif  // VEXA_X86
