/*
 * Reads the movie container: parseHeader turns the 44 header bytes into a MovieHeader, and the
 * magic's last byte picks the revision, which adds open flags and says whether a lumaLength word
 * is present. validateHeader runs before any header field sizes an allocation or read, and
 * validateIndex runs once the index is in memory. peakDataSpan and allKeyFrames then size the read
 * buffer and decide whether a second frame buffer is needed. Each packet is split by
 * walkFramePacket into per-track audio and video data, and splitVideoData splits the video data
 * into alpha, luma and chroma.
 */
#include "movie/container.h"

#include "vexa/flags.h"

namespace vexa {

const char kNotAMovieText[] = "Not a Vexa file.";
const char kNoFramesText[] = "The file doesn't contain any compressed frames yet.";
const char kDamagedHeaderText[] = "The movie's header is damaged.";
const char kDamagedTablesText[] = "The movie is too short for its track tables and frame index.";
const char kDamagedIndexText[] = "The movie's frame index is damaged.";

namespace {

// Rates above this cannot be right, and the per-second history rings that
// open allocates grow with the rate.
constexpr uint32_t kLargestRoundedRate = 0xFFFF;
// Two frame buffers (luma + two quarter-size chroma planes) and two alpha
// planes must stay addressable with 32-bit sizes.
constexpr uint64_t kLargestPlaneBytes = 0x7FFFFFFFull / 5;

}  // namespace

void parseHeader(const uint8_t bytes[kHeaderSize], MovieHeader* out) {
  out->magic = readWord(bytes + header::magic);
  out->sizeMinus8 = readWord(bytes + header::sizeMinus8);
  out->frameCount = readWord(bytes + header::frameCount);
  out->largestFrameSize = readWord(bytes + header::largestFrameSize);
  out->indexFrameCount = readWord(bytes + header::indexFrameCount);
  out->width = readWord(bytes + header::width);
  out->height = readWord(bytes + header::height);
  out->frameRateNum = readWord(bytes + header::frameRateNum);
  out->frameRateDen = readWord(bytes + header::frameRateDen);
  out->videoFlags = readWord(bytes + header::videoFlags);
  out->audioTrackCount = readWord(bytes + header::audioTrackCount);
}

// The low three bytes must be 'V', 'X', 'A' and the top byte is the letter; only 'f' to 'i' are
// accepted, so any other letter also reads as not a movie.
char revisionLetter(uint32_t magic) {
  // "VXA" then the letter, read as a little-endian word.
  if ((magic & 0xFFFFFF) != (uint32_t{'V'} | uint32_t{'X'} << 8 | uint32_t{'A'} << 16)) return 0;
  char letter = static_cast<char>(magic >> 24);
  return (letter >= 'f' && letter <= 'i') ? letter : 0;
}

uint32_t revisionOpenFlags(char revision) {
  switch (revision) {
    case 'f':
    case 'g':
      return flags::oldRevisionBits;
    case 'h':
      return flags::oldLumaLayout;
    default:
      return 0;
  }
}

uint32_t roundedFrameRate(uint32_t num, uint32_t den) {
  if (den == 0) return 1;
  // Rounds to nearest: 30000/1001 gives 30500/1001 = 30, and a rate below one half, such as 1/4,
  // gives 0 and is raised to 1.
  uint32_t rate = (num + den / 2) / den;
  return rate ? rate : 1;
}

void peakDataSpan(const uint32_t* index, uint32_t frameCount, uint32_t roundedRate, uint32_t* span,
                  uint32_t* start) {
  uint32_t best = 0, bestStart = 0;
  if (frameCount > roundedRate) {
    // Each window spans roundedRate frames, from index[s] to index[s + roundedRate]; only a
    // strictly larger count replaces best, so ties keep the earliest start.
    for (uint32_t s = 0; s < frameCount - roundedRate; ++s) {
      uint32_t bytes = index[s + roundedRate] - index[s];
      if (bytes > best) {
        best = bytes;
        bestStart = s;
      }
    }
  }
  if (best == 0) {
    // Too short for a whole second, or empty spans: the average rate.
    uint64_t total = uint32_t(index[frameCount] - index[0]);
    // 64 bits keep total * roundedRate from wrapping. For example, 5000 bytes over 10 frames at 30
    // per second gives 15000.
    best = frameCount ? static_cast<uint32_t>(total * roundedRate / frameCount) : 0;
    bestStart = 0;
  }
  *span = best;
  *start = bestStart;
}

// Checks the start word of frames 1 to frameCount, whose bit 0 marks a key frame; frameCount 0
// gives true.
bool allKeyFrames(const uint32_t* index, uint32_t frameCount) {
  for (uint32_t i = 0; i < frameCount; ++i)
    if (!(index[i] & kKeyFrameBit)) return false;
  return true;
}

const char* validateHeader(const MovieHeader& h, uint32_t headerBytes, uint64_t available) {
  // The magic is checked first, so a short file that is not a movie gets the not-a-movie text
  // rather than the damaged-header text.
  if (headerBytes < 4 || !isMovieMagic(h.magic)) return kNotAMovieText;
  if (headerBytes < kHeaderSize || available < kHeaderSize) return kDamagedHeaderText;
  if (h.frameCount == 0) return kNoFramesText;
  // Later code uses sizeMinus8 + 8 in 32 bits, so it must not wrap.
  if (h.sizeMinus8 > 0xFFFFFFFFu - 8) return kDamagedHeaderText;
  // No frame can be larger than the whole movie; the frame read buffer is
  // allocated with this size.
  if (h.largestFrameSize > h.sizeMinus8 + 8) return kDamagedHeaderText;
  if (h.frameRateDen == 0 || roundedFrameRate(h.frameRateNum, h.frameRateDen) > kLargestRoundedRate)
    return kDamagedHeaderText;
  // Example: 1920x1080 gives chroma sides 960 and 544, planes 1920x1088, which is far below the
  // limit.
  if (h.width == 0 || h.height == 0 ||
      planeDimension(h.width) * planeDimension(h.height) > kLargestPlaneBytes)
    return kDamagedHeaderText;
  // The index must describe every frame that will be read.
  if (h.frameCount > h.indexFrameCount) return kDamagedIndexText;
  // Example: 2 tracks and indexFrameCount 100 give 44 + 24 + 4 * 101 = 472.
  uint64_t end = tablesEnd(h);
  if (end > uint64_t{h.sizeMinus8} + 8 || end > available) return kDamagedTablesText;
  // The size word itself is not bounded by the file (a movie cut short keeps
  // it), so a frame larger than the whole file is what bounds the buffer.
  if (available != kUnknownSize && h.largestFrameSize > available) return kDamagedHeaderText;
  return nullptr;
}

const char* validateIndex(const MovieHeader& h, const uint32_t* index) {
  uint32_t count = h.indexFrameCount;
  // The first packet must not overlap the tables or the index.
  if (indexOffset(index[0]) < tablesEnd(h)) return kDamagedIndexText;
  for (uint32_t i = 1; i <= count; ++i) {
    uint32_t previous = indexOffset(index[i - 1]), current = indexOffset(index[i]);
    // current < previous is tested first, so current - previous cannot wrap.
    if (current < previous || current - previous > h.largestFrameSize) return kDamagedIndexText;
  }
  if (indexOffset(index[count]) > uint64_t{h.sizeMinus8} + 8) return kDamagedIndexText;
  return nullptr;
}

bool walkFramePacket(const uint8_t* packet, uint32_t packetSize, uint32_t trackCount,
                     AudioPacketRef* audio, PacketLayout* layout) {
  FramePacketWalk walk(packetSize);
  for (uint32_t t = 0; t < trackCount; ++t) {
    AudioPacketRef ref;
    walk.next(packet, &ref);
    if (audio) audio[t] = ref;
  }
  // A damaged walk reports the packet's end, so videoSize becomes 0.
  layout->video = packet + walk.videoOffset();
  layout->videoSize = packetSize - walk.videoOffset();
  return walk.intact();
}

bool splitVideoData(const uint8_t* video, uint32_t videoSize, uint32_t videoFlags, char revision,
                    VideoLayout* out) {
  return splitVideoData(video, videoSize, (videoFlags & videoflags::hasAlpha) != 0, hasLumaLengthWord(revision),
                        out);
}

bool splitVideoData(const uint8_t* video, uint32_t videoSize, bool hasAlpha, bool lumaLengthWord,
                    VideoLayout* out) {
  *out = VideoLayout{};
  uint32_t pos = 0;
  if (hasAlpha) {
    if (videoSize < 4) return false;
    uint32_t alphaLength = readWord(video);
    out->alpha = video + 4;
    // The length counts its own word, so a value below 4 is impossible. On failure the alpha part
    // runs to the end and luma stays null.
    if (alphaLength < 4 || alphaLength > videoSize) {
      out->alphaSize = videoSize - 4;
      return false;
    }
    out->alphaSize = alphaLength - 4;
    pos = alphaLength;
  }
  if (lumaLengthWord) {
    // pos is at most videoSize here, because alphaLength was checked, so the subtraction cannot
    // wrap.
    if (videoSize - pos < 4) return false;
    uint32_t lumaLength = readWord(video + pos);
    out->luma = video + pos + 4;
    if (lumaLength < 4 || lumaLength > videoSize - pos) {
      out->lumaSize = videoSize - pos - 4;
      return false;
    }
    out->lumaSize = lumaLength - 4;
    // Example: videoSize 100, no alpha and lumaLength 60 give luma at +4 with 56 bytes and chroma
    // at +60 with 40 bytes.
    out->chroma = video + pos + lumaLength;
    out->chromaSize = videoSize - pos - lumaLength;
  } else {
    out->luma = video + pos;
    out->lumaSize = videoSize - pos;
  }
  return true;
}

}  // namespace vexa
