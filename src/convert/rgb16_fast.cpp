// Fast 16-bit converters (SSE2) and their installation.

#include "convert/descriptors.h"
#include "convert/rgb16_fast.h"

namespace vexa {

const ConverterEntry* rgb16Avx2Converters(int kind);

void installRgb16FastConverters(FastPathLevel level) {
  FormatDescriptor* descriptors[3] = {&rgb16Descriptor, &argb4444Descriptor, &argb1555Descriptor};
  const ConverterEntry* sse2[3] = {kRgb16Fast<Sse2, kSharedFields>, kRgb16Fast<Sse2, kFields4444>,
                                   kRgb16Fast<Sse2, kFields1555>};
  for (int i = 0; i < 3; ++i) {
    FormatDescriptor& d = *descriptors[i];
    const ConverterEntry* entries = d.converters;
    if (level == FastPathLevel::kSse2) entries = sse2[i];
    if (level == FastPathLevel::kAvx2) entries = rgb16Avx2Converters(i);
    for (int j = 0; j < 6; ++j) d.converters[6 + j] = entries[j];
  }
}

}  // namespace vexa
