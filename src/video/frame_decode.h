// Frame decode: one frame's video data (what follows the audio packets of a
// frame packet) into FramePlanes.
//
// FramePlanes layout (one buffer of planeWidth*planeHeight +
// 2*chromaWidth*chromaHeight bytes): luma (stride planeWidth), then the first
// chroma plane, then the second (stride chromaWidth each).
#pragma once
#include <cstdint>

#include "vexa/flags.h"

namespace vexa {

constexpr int kVideoBundleCount = 9;

// Sizes of the nine bundle buffers for a movie of this plane width.
void videoBundleBufferSizes(uint32_t planeWidth, uint32_t sizes[kVideoBundleCount]);

struct VideoFrameInput {
  uint8_t* destination;          // FramePlanes being written
  const uint8_t* reference;      // newest FramePlanes (may equal destination)
  uint8_t* destinationAlpha;     // null when not decoding alpha
  const uint8_t* referenceAlpha;
  uint8_t* changedBlockMap;
  uint32_t width, height;        // header width and height
  uint32_t planeWidth, planeHeight;
  const uint8_t* videoData;      // start of the video data in the packet
  uint32_t videoSize;            // bytes of video data; nothing past it is read
  uint32_t keyFrame;
  uint8_t* const* bundleBuffers;  // nine buffers sized by videoBundleBufferSizes
  OpenFlags openFlags;
  uint32_t videoFlags;
};

// Decodes the alpha plane (when the packet has one and it is asked for),
// the luma plane and, unless the movie is grayscale, both chroma planes, and
// marks the changed-block map; the map is never cleared here.  Nothing is
// allocated.  A damaged packet never makes it read outside the video data
// (missing bits read as zeros) or write outside the planes, map and bundle
// buffers; such a packet decodes to a fixed, repeatable picture.
void decodeVideoFrame(const VideoFrameInput& input);

}  // namespace vexa
