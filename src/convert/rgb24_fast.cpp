// Fast 24-bit converters (SSE2 and AVX2) and their installation.
#include "convert/descriptors.h"
#include "convert/rgb24_fast.h"

namespace vexa {

const ConverterEntry* rgb24Avx2Converters(bool redFirst);

void installRgb24FastConverters(FastPathLevel level) {
  FormatDescriptor* descriptors[2] = {&bgr24Descriptor, &rgb24Descriptor};
  for (int i = 0; i < 2; ++i) {
    FormatDescriptor& d = *descriptors[i];
    const ConverterEntry* entries = d.converters;
    if (level == FastPathLevel::kSse2) entries = i ? kRgb24Fast<Sse2, true> : kRgb24Fast<Sse2, false>;
    if (level == FastPathLevel::kAvx2) entries = rgb24Avx2Converters(i == 1);
    for (int j = 0; j < 6; ++j) d.converters[6 + j] = entries[j];
  }
}

}  // namespace vexa
