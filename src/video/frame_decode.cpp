#include "video/frame_decode.h"

#include <algorithm>

#include "video/bit_reader.h"
#include "video/bundles.h"
#include "video/plane_decode.h"

namespace vexa {

void videoBundleBufferSizes(uint32_t planeWidth, uint32_t sizes[kVideoBundleCount]) {
  for (int i = 0; i < kVideoBundleCount; ++i) sizes[i] = bundleBufferBytes(BundleKind(i), planeWidth);
}

void decodeVideoFrame(const VideoFrameInput& in) {
  const uint8_t* data = in.videoData;
  const size_t size = in.videoSize;
  const bool oldLayout = (in.openFlags & flags::oldLumaLayout) != 0;
  const bool grayscale = ((in.openFlags & flags::grayscale) | (in.videoFlags & videoflags::grayscale)) != 0;

  // Geometry: the luma plane is decoded at the header size rounded up to
  // whole blocks (never more than the buffer holds), each chroma plane over
  // its whole half-size plane.
  const uint32_t lumaWidth = uint32_t(std::min<uint64_t>((uint64_t(in.width) + 7) & ~7ull, in.planeWidth & ~7u));
  const uint32_t lumaHeight = uint32_t(std::min<uint64_t>((uint64_t(in.height) + 7) & ~7ull, in.planeHeight & ~7u));
  const uint32_t chromaWidth = in.planeWidth / 2, chromaHeight = in.planeHeight / 2;

  PlaneParams plane{};
  plane.changedBlockMap = in.changedBlockMap;
  plane.mapColumns = in.planeWidth / 16;
  plane.mapRows = in.planeHeight / 16;
  plane.planeWidth = in.planeWidth;
  plane.bundleBuffers = in.bundleBuffers;
  plane.oldColors = oldLayout;

  auto lumaLike = [&](uint8_t* dst, const uint8_t* ref) {
    PlaneParams p = plane;
    p.destination = dst;
    p.reference = ref;
    p.width = lumaWidth;
    p.height = lumaHeight;
    p.stride = in.planeWidth;
    p.rows = in.planeHeight;
    p.mapStep = 1;
    return p;
  };

  // Positions are byte offsets from the start of the video data, in 64 bits
  // so that length words from a damaged packet cannot wrap; data at or past
  // `size` reads as zero bits.
  size_t position = 0;
  if (in.videoFlags & videoflags::hasAlpha) {
    uint32_t alphaLength = BitReader::wordAt(data, size, position);
    if ((in.openFlags & flags::decodeAlpha) && in.destinationAlpha && in.referenceAlpha)
      decodePlane(lumaLike(in.destinationAlpha, in.referenceAlpha), data, size, position + 4);
    position += alphaLength;
  }

  size_t chromaStart = 0;
  if (!oldLayout) {
    uint32_t lumaLength = BitReader::wordAt(data, size, position);
    chromaStart = position + lumaLength;
    position += 4;
  }

  size_t lumaEnd = decodePlane(lumaLike(in.destination, in.reference), data, size, position);
  if (grayscale) return;
  if (oldLayout) chromaStart = lumaEnd;

  const size_t lumaBytes = size_t(in.planeWidth) * in.planeHeight;
  const size_t chromaBytes = size_t(chromaWidth) * chromaHeight;
  PlaneParams chroma = plane;
  chroma.width = chromaWidth;
  chroma.height = chromaHeight;
  chroma.stride = chromaWidth;
  chroma.rows = chromaHeight;
  chroma.mapStep = 2;
  chroma.destination = in.destination + lumaBytes;
  chroma.reference = in.reference + lumaBytes;
  size_t secondStart = decodePlane(chroma, data, size, chromaStart);
  chroma.destination += chromaBytes;
  chroma.reference += chromaBytes;
  decodePlane(chroma, data, size, secondStart);
}

}  // namespace vexa
