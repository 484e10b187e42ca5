// Fast 24-bit converters (SSE2 and AVX2) and their installation.
#include "convert/descriptors.h"
#include "convert/rgb24_fast.h"

namespace vexa {

const ConverterEntry* rgb24Avx2Converters(bool redFirst);
const ConverterEntry* rgb24Avx2ExactPlain(bool redFirst);

void installRgb24FastConverters(FastPathLevel level) {
  FormatDescriptor* descriptors[2] = {&bgr24Descriptor, &rgb24Descriptor};
  for (int i = 0; i < 2; ++i) {
    FormatDescriptor& d = *descriptors[i];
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
