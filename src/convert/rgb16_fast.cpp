// Fast 16-bit converters (SSE2) and their installation.

#include "cpu/features.h"
#if VEXA_X86
#include "convert/descriptors.h"
#include "convert/rgb16_fast.h"

namespace vexa {

// Defined in the AVX2 file and called only at the kAvx2 level; kind is an Rgb16Kind index.
const ConverterEntry* rgb16Avx2Converters(int kind);
const ConverterEntry* rgb16Avx2ExactPlain(int kind);

void installRgb16FastConverters(FastPathLevel level, DescriptorTable& table) {
  // Index i picks the layout, both SSE2 tables and the AVX2 kind, so this order must match
  // Rgb16Kind: shared fields, then 4-4-4-4, then 1-5-5-5.
  const Layout layouts[3] = {Layout::kRgb16, Layout::kArgb4444, Layout::kArgb1555};
  const ConverterEntry* sse2[3] = {kRgb16Fast<Sse2, kSharedFields>, kRgb16Fast<Sse2, kFields4444>,
                                   kRgb16Fast<Sse2, kFields1555>};
  const ConverterEntry* sse2Plain[3] = {kRgb16ExactPlain<Sse2, kSharedFields>,
                                        kRgb16ExactPlain<Sse2, kFields4444>,
                                        kRgb16ExactPlain<Sse2, kFields1555>};
  for (int i = 0; i < 3; ++i) {
    FormatDescriptor& d = table[static_cast<uint32_t>(layouts[i])];
    // Any level other than kSse2 and kAvx2 installs null for both tables.
    if (level == FastPathLevel::kSse2)
      installConverters(d, sse2[i], sse2Plain[i]);
    else if (level == FastPathLevel::kAvx2)
      installConverters(d, rgb16Avx2Converters(i), rgb16Avx2ExactPlain(i));
    else
      installConverters(d, nullptr, nullptr);
  }
}

}  // namespace vexa

#endif  // VEXA_X86
