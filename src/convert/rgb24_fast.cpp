// Fast 24-bit converters (SSE2 and AVX2) and their installation.
#include "cpu/features.h"
#if VEXA_X86
#include "convert/descriptors.h"
#include "convert/rgb24_fast.h"

namespace vexa {

// Defined in the AVX2 file; redFirst selects the R,G,B tables.
const ConverterEntry* rgb24Avx2Converters(bool redFirst);
const ConverterEntry* rgb24Avx2ExactPlain(bool redFirst);

void installRgb24FastConverters(FastPathLevel level, DescriptorTable& table) {
  // Index 0 is B,G,R and 1 is R,G,B, so i also serves as the RedFirst flag in both branches.
  const Layout layouts[2] = {Layout::kBgr24, Layout::kRgb24};
  for (int i = 0; i < 2; ++i) {
    FormatDescriptor& d = table[static_cast<uint32_t>(layouts[i])];
    // Levels other than kSse2 and kAvx2 install null for both tables.
    if (level == FastPathLevel::kSse2)
      installConverters(d, i ? kRgb24Fast<Sse2, true> : kRgb24Fast<Sse2, false>,
                        i ? kRgb24ExactPlain<Sse2, true> : kRgb24ExactPlain<Sse2, false>);
    else if (level == FastPathLevel::kAvx2)
      installConverters(d, rgb24Avx2Converters(i == 1), rgb24Avx2ExactPlain(i == 1));
    else
      installConverters(d, nullptr, nullptr);
  }
}

}  // namespace vexa

#endif  // VEXA_X86
