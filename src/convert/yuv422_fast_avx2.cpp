// Fast packed 4:2:2 converters, AVX2.
#include "cpu/features.h"
#if VEXA_X86
#include "convert/yuv422_fast.h"

namespace vexa {

const ConverterEntry* packed422Avx2Converters(bool chromaFirst) {
  return chromaFirst ? kPacked422Fast<Avx2, true> : kPacked422Fast<Avx2, false>;
}

}  // namespace vexa

#endif  // VEXA_X86
