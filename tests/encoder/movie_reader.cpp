/*
 * Turns an encoded movie image back into decoded planes, alpha planes and track 0 PCM, and
 * measures PSNR between 8-bit areas. decodeMovie parses and validates the header, reads the
 * per-track tables and the frame index, and checks the size word. It then sizes its buffers and
 * walks each frame packet in index order, sending audio to the audio decoder and video to the
 * frame decoder. The first failed check sets error and either returns or stops the frame loop, so
 * frames decoded before it are kept.
 */
#include "movie_reader.h"

#include <cmath>
#include <cstring>

#include "audio/decoder.h"
#include "movie/container.h"
#include "video/frame_decode.h"
#include "vexa/flags.h"

namespace vexa::test {

DecodedMovie decodeMovie(const std::vector<uint8_t>& image) {
  DecodedMovie m;
  // An image shorter than the fixed header cannot be parsed, so decoding fails before any field is
  // read.
  if (image.size() < kHeaderSize) {
    m.error = "short";
    return m;
  }
  MovieHeader h;
  parseHeader(image.data(), &h);
  if (const char* e = validateHeader(h, kHeaderSize, image.size())) {
    m.error = e;
    return m;
  }
  m.revision = revisionLetter(h.magic);
  m.width = h.width;
  m.height = h.height;
  m.frameCount = h.frameCount;
  m.videoFlags = h.videoFlags;
  m.largestFrameSize = h.largestFrameSize;
  m.sizeMinus8 = h.sizeMinus8;
  // Three word tables, each holding one word per track, sit at offsets that depend on the track
  // count.
  const uint32_t tracks = h.audioTrackCount;
  for (uint32_t t = 0; t < tracks; ++t) {
    m.trackBufferSizes.push_back(readWord(&image[trackBufferSizesOffset(tracks) + 4 * t]));
    m.trackFormats.push_back(readWord(&image[trackFormatsOffset(tracks) + 4 * t]));
    m.trackIds.push_back(readWord(&image[trackIdsOffset(tracks) + 4 * t]));
  }
  // Reads indexFrameCount + 1 words, one more than the number of frames it counts.
  for (uint32_t i = 0; i <= h.indexFrameCount; ++i)
    m.index.push_back(readWord(&image[frameIndexOffset(tracks) + 4 * i]));
  if (const char* e = validateIndex(h, m.index.data())) {
    m.error = e;
    return m;
  }
  if (uint64_t(h.sizeMinus8) + 8 != image.size()) {
    m.error = "size word does not match the image";
    return m;
  }
  // Each chroma dimension is half the picture size rounded up, then rounded up again to a multiple
  // of 8. A width of 100 gives 56, so planeWidth is 112; a height of 120 gives 64, so planeHeight
  // is 128.
  const uint32_t chromaWidth = ((h.width + 1) / 2 + 7) & ~7u, chromaHeight = ((h.height + 1) / 2 + 7) & ~7u;
  m.planeWidth = 2 * chromaWidth;
  m.planeHeight = 2 * chromaHeight;
  const size_t frameBytes = size_t(m.planeWidth) * m.planeHeight + 2 * size_t(chromaWidth) * chromaHeight;
  std::vector<uint8_t> planes[2] = {std::vector<uint8_t>(frameBytes), std::vector<uint8_t>(frameBytes)};
  std::vector<uint8_t> alphas[2] = {std::vector<uint8_t>(size_t(m.planeWidth) * m.planeHeight),
                                    std::vector<uint8_t>(size_t(m.planeWidth) * m.planeHeight)};
  // The map holds one byte per 16x16 block plus 16 more, so a 112x128 plane needs 7 x 8 + 16 = 72
  // bytes.
  std::vector<uint8_t> map(size_t(m.planeWidth / 16) * (m.planeHeight / 16) + 16);
  uint32_t sizes[kVideoBundleCount];
  videoBundleBufferSizes(m.planeWidth, sizes);
  std::vector<std::vector<uint8_t>> bundles(kVideoBundleCount);
  uint8_t* bundlePointers[kVideoBundleCount];
  for (int i = 0; i < kVideoBundleCount; ++i) {
    bundles[i].resize(sizes[i]);
    bundlePointers[i] = bundles[i].data();
  }
  AudioDecoder* audio = nullptr;
  if (tracks && (m.trackFormats[0] & trackformat::hasAudio))
    audio = openAudioDecoder(m.trackFormats[0] & 0xFFFF, (m.trackFormats[0] & trackformat::stereo) ? 2 : 1);
  OpenFlags flags = revisionOpenFlags(m.revision) | (h.videoFlags & videoflags::grayscale) | flags::decodeAlpha;
  // Each frame decodes into planes[1 - toggle] from planes[toggle]; flipping toggle afterwards
  // makes the new picture the next frame's reference.
  int toggle = 0;
  for (uint32_t f = 1; f <= h.frameCount; ++f) {
    uint32_t start = indexOffset(m.index[f - 1]), size = packetSize(m.index.data(), f);
    if (size > h.largestFrameSize) {
      m.error = "packet larger than largestFrameSize";
      break;
    }
    std::vector<AudioPacketRef> refs(tracks);
    PacketLayout layout;
    if (!walkFramePacket(&image[start], size, tracks, refs.data(), &layout)) {
      m.error = "damaged packet";
      break;
    }
    if (audio) {
      m.decodedBytes.push_back(refs[0].length ? readWord(refs[0].data) : 0);
      if (refs[0].length) {
        decodeAudioPacketTo(
            audio, refs[0].data, refs[0].length,
            [](void* ctx, const uint8_t* bytes, uint32_t count) {
              auto* out = static_cast<std::vector<int16_t>*>(ctx);
              // Appends little-endian 16-bit samples and drops an odd last byte; when bytes is
              // null, it appends count / 2 zeros instead.
              for (uint32_t i = 0; i + 1 < count; i += 2)
                out->push_back(bytes ? int16_t(bytes[i] | bytes[i + 1] << 8) : int16_t(0));
            },
            &m.audio);
      }
    }
    VideoFrameInput in{};
    in.destination = planes[1 - toggle].data();
    in.reference = planes[toggle].data();
    in.destinationAlpha = alphas[1 - toggle].data();
    in.referenceAlpha = alphas[toggle].data();
    in.changedBlockMap = map.data();
    in.width = h.width;
    in.height = h.height;
    in.planeWidth = m.planeWidth;
    in.planeHeight = m.planeHeight;
    in.videoData = layout.video;
    in.videoSize = layout.videoSize;
    in.keyFrame = m.index[f - 1] & 1;
    in.bundleBuffers = bundlePointers;
    in.openFlags = flags;
    in.videoFlags = h.videoFlags;
    decodeVideoFrame(in);
    toggle = 1 - toggle;
    // This buffer is written again two frames later, so each frame is copied out here.
    m.frames.push_back(planes[toggle]);
    if (h.videoFlags & videoflags::hasAlpha) m.alpha.push_back(alphas[toggle]);
  }
  if (audio) closeAudioDecoder(audio);
  return m;
}

double psnr(const uint8_t* a, uint32_t aStride, const uint8_t* b, uint32_t bStride, uint32_t width, uint32_t height) {
  double sum = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      double d = double(a[size_t(y) * aStride + x]) - double(b[size_t(y) * bStride + x]);
      sum += d * d;
    }
  // Four pixels each off by 1 give a sum of 4 and 10 log10(65025), about 48.1 dB; identical areas
  // return 99 rather than dividing by zero.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * width * height / sum);
}

}  // namespace vexa::test
