// One frame's video data against a fixed geometry: decoded as a key frame
// into zeroed planes, then once more as an inter frame from that result.
// Control bytes at the front choose the size (up to 80 x 64) and the layout
// (alpha, old luma layout, grayscale, plain paths).
#include <cstdint>
#include <vector>

#include "fuzz_common.h"
#include "video/frame_decode.h"
#include "vexa/flags.h"

using namespace vexa;

namespace {
uint32_t planeDimension(uint32_t v) { return ((v + 1) / 2 + 7) / 8 * 16; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ControlBytes control{data, size};
  const uint8_t choice = control.take();
  const uint32_t width = 1 + control.take() % 80;
  const uint32_t height = 1 + control.take() % 64;
  const uint32_t planeWidth = planeDimension(width), planeHeight = planeDimension(height);
  const uint32_t frameBytes = planeWidth * planeHeight + 2 * (planeWidth / 2) * (planeHeight / 2);
  const uint32_t blockCount = (planeWidth / 16) * (planeHeight / 16);

  // Exact-size buffers: a write past any of them is a sanitizer report.
  std::vector<uint8_t> planes[2] = {std::vector<uint8_t>(frameBytes), std::vector<uint8_t>(frameBytes)};
  std::vector<uint8_t> alpha[2] = {std::vector<uint8_t>(planeWidth * planeHeight),
                                   std::vector<uint8_t>(planeWidth * planeHeight)};
  std::vector<uint8_t> map(blockCount + 16);
  uint32_t bundleSizes[kVideoBundleCount];
  videoBundleBufferSizes(planeWidth, bundleSizes);
  std::vector<std::vector<uint8_t>> bundles;
  uint8_t* bundlePointers[kVideoBundleCount];
  for (int b = 0; b < kVideoBundleCount; ++b) {
    bundles.emplace_back(bundleSizes[b]);
    bundlePointers[b] = bundles.back().data();
  }
  // The video data itself, copied so that its end is the block's end.
  const std::vector<uint8_t> video(control.data, control.data + control.size);

  VideoFrameInput in{};
  in.changedBlockMap = map.data();
  in.width = width;
  in.height = height;
  in.planeWidth = planeWidth;
  in.planeHeight = planeHeight;
  in.videoData = video.data();
  in.videoSize = uint32_t(video.size());
  in.bundleBuffers = bundlePointers;
  in.openFlags = flags::decodeAlpha;
  if (choice & 1) in.videoFlags |= videoflags::hasAlpha;
  if (choice & 2) in.openFlags |= flags::oldLumaLayout;
  if (choice & 4) in.openFlags |= flags::grayscale;
  if (choice & 8) in.openFlags |= flags::noMmx;

  for (int pass = 0; pass < 2; ++pass) {
    in.destination = planes[pass].data();
    in.reference = planes[pass ^ 1].data();
    in.destinationAlpha = alpha[pass].data();
    in.referenceAlpha = alpha[pass ^ 1].data();
    in.keyFrame = pass == 0;
    decodeVideoFrame(in);
  }
  return 0;
}
