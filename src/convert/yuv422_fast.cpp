// Fast packed 4:2:2 converters (SSE2) and their installation.
#include "convert/descriptors.h"
#include "convert/yuv422_fast.h"

namespace vexa {

const ConverterEntry* packed422Avx2Converters(bool chromaFirst);

void installYuv422FastConverters(FastPathLevel level) {
  FormatDescriptor* descriptors[2] = {&yuy2Descriptor, &uyvyDescriptor};
  for (int i = 0; i < 2; ++i) {
    FormatDescriptor& d = *descriptors[i];
    const ConverterEntry* entries = d.converters;
    if (level == FastPathLevel::kSse2)
      entries = i ? kPacked422Fast<Sse2, true> : kPacked422Fast<Sse2, false>;
    if (level == FastPathLevel::kAvx2) entries = packed422Avx2Converters(i == 1);
    for (int j = 0; j < 6; ++j) d.converters[6 + j] = entries[j];
  }
}

}  // namespace vexa
