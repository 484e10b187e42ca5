// Fast packed 4:2:2 converters (SSE2) and their installation.
#include "cpu/features.h"
#if VEXA_X86
#include "convert/descriptors.h"
#include "convert/yuv422_fast.h"

namespace vexa {

const ConverterEntry* packed422Avx2Converters(bool chromaFirst);

void installYuv422FastConverters(FastPathLevel level, DescriptorTable& table) {
  const Layout layouts[2] = {Layout::kYuy2, Layout::kUyvy};
  for (int i = 0; i < 2; ++i) {
    FormatDescriptor& d = table[static_cast<uint32_t>(layouts[i])];
    const ConverterEntry* entries = nullptr;
    if (level == FastPathLevel::kSse2)
      entries = i ? kPacked422Fast<Sse2, true> : kPacked422Fast<Sse2, false>;
    if (level == FastPathLevel::kAvx2) entries = packed422Avx2Converters(i == 1);
    // Nothing is computed, only bytes moved: the fast colour converters
    // write the plain bytes and serve the plain path too (grey keeps its own).
    ConverterEntry exactPlain[6] = {};
    if (entries)
      for (int j = 0; j < 6; ++j)
        if (j != 2 && j != 5) exactPlain[j] = entries[j];
    installConverters(d, entries, entries ? exactPlain : nullptr);
  }
}

}  // namespace vexa

#endif  // VEXA_X86
