#include "video/frame_decode.h"

#include <algorithm>

#include "movie/container.h"
#include "video/bundles.h"
#include "video/plane_decode.h"

namespace vexa {

void videoBundleBufferSizes(uint32_t planeWidth, uint32_t sizes[kVideoBundleCount]) {
  for (int i = 0; i < kVideoBundleCount; ++i) sizes[i] = bundleBufferBytes(BundleKind(i), planeWidth);
}

void decodeVideoFrame(const VideoFrameInput& in) {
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

  // The planes' data, each read only within its own part of the packet.
  // After a length word that cannot be right (a damaged packet) the planes
  // that have no data decode on zero bits: a fixed picture.
  VideoLayout parts;
  splitVideoData(in.videoData, in.videoSize, (in.videoFlags & videoflags::hasAlpha) != 0, !oldLayout, &parts);
  if (parts.alpha && (in.openFlags & flags::decodeAlpha) && in.destinationAlpha && in.referenceAlpha)
    decodePlane(lumaLike(in.destinationAlpha, in.referenceAlpha), parts.alpha, parts.alphaSize, 0);

  const size_t lumaEnd = decodePlane(lumaLike(in.destination, in.reference), parts.luma, parts.lumaSize, 0);
  if (grayscale) return;
  // Without a lumaLength word the chroma planes follow the luma plane's
  // last word.
  const uint8_t* chromaData = oldLayout ? parts.luma : parts.chroma;
  const size_t chromaSize = oldLayout ? parts.lumaSize : parts.chromaSize;
  const size_t chromaStart = oldLayout ? lumaEnd : 0;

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
  const size_t secondStart = decodePlane(chroma, chromaData, chromaSize, chromaStart);
  chroma.destination += chromaBytes;
  chroma.reference += chromaBytes;
  decodePlane(chroma, chromaData, chromaSize, secondStart);
}

}  // namespace vexa
