// The movie container: a 44-byte header, three per-track tables, a frame
// index and the frame packets, each directly after the one before.  All
// words are little-endian; index offsets count from the movie's first byte
// (which need not be the first byte of the file that carries it).
#pragma once
#include <cstdint>

namespace vexa {

constexpr uint32_t kHeaderSize = 44;

// Byte offsets of the header words.
namespace header {
constexpr uint32_t magic = 0;
constexpr uint32_t sizeMinus8 = 4;
constexpr uint32_t frameCount = 8;
constexpr uint32_t largestFrameSize = 12;
constexpr uint32_t indexFrameCount = 16;
constexpr uint32_t width = 20;
constexpr uint32_t height = 24;
constexpr uint32_t frameRateNum = 28;
constexpr uint32_t frameRateDen = 32;
constexpr uint32_t videoFlags = 36;
constexpr uint32_t audioTrackCount = 40;
}  // namespace header

// Plane geometry from a header dimension: each chroma side is half the
// picture's, rounded up to a multiple of 8; each luma side twice that, a
// multiple of 16.  In 64 bits, so that open can check hostile sizes.
constexpr uint64_t chromaDimension(uint32_t v) { return ((uint64_t{v} + 1) / 2 + 7) & ~uint64_t{7}; }
constexpr uint64_t planeDimension(uint32_t v) { return 2 * chromaDimension(v); }

// Track format word.
namespace trackformat {
constexpr uint32_t sampleRateMask = 0xFFFF;
constexpr uint32_t stereo = 1u << 29;
constexpr uint32_t sixteenBit = 1u << 30;
constexpr uint32_t hasAudio = 1u << 31;
}  // namespace trackformat

constexpr uint32_t kKeyFrameBit = 1;  // index word bit 0

struct MovieHeader {
  uint32_t magic;
  uint32_t sizeMinus8;
  uint32_t frameCount;
  uint32_t largestFrameSize;
  uint32_t indexFrameCount;
  uint32_t width;
  uint32_t height;
  uint32_t frameRateNum;
  uint32_t frameRateDen;
  uint32_t videoFlags;
  uint32_t audioTrackCount;
};

inline uint32_t readWord(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void parseHeader(const uint8_t bytes[kHeaderSize], MovieHeader* out);

// "VXAf" .. "VXAi"; 0 for anything else.
char revisionLetter(uint32_t magic);
inline bool isMovieMagic(uint32_t magic) { return revisionLetter(magic) != 0; }
// The OpenFlags bits open adds for a revision: 'f' and 'g' oldLumaLayout and
// oldChromaOrder, 'h' oldLumaLayout.
uint32_t revisionOpenFlags(char revision);
// Only revision 'i' carries the lumaLength word.
inline bool hasLumaLengthWord(char revision) { return revision == 'i'; }

// Byte offsets of the tables inside the movie (T = track count).
inline uint64_t trackBufferSizesOffset(uint32_t) { return kHeaderSize; }
inline uint64_t trackFormatsOffset(uint32_t tracks) { return kHeaderSize + 4ull * tracks; }
inline uint64_t trackIdsOffset(uint32_t tracks) { return kHeaderSize + 8ull * tracks; }
inline uint64_t frameIndexOffset(uint32_t tracks) { return kHeaderSize + 12ull * tracks; }
// First byte after the index: where the first packet normally begins.
inline uint64_t tablesEnd(const MovieHeader& h) {
  return frameIndexOffset(h.audioTrackCount) + 4ull * (uint64_t{h.indexFrameCount} + 1);
}

// Frame f (1-based) spans index[f-1] to index[f], bit 0 cleared.
inline uint32_t indexOffset(uint32_t word) { return word & ~kKeyFrameBit; }
inline bool isKeyFrame(const uint32_t* index, uint32_t frame) {
  return (index[frame - 1] & kKeyFrameBit) != 0;
}
inline uint32_t packetSize(const uint32_t* index, uint32_t frame) {
  return indexOffset(index[frame]) - indexOffset(index[frame - 1]);
}

// Derived values.
// (num + den / 2) / den, at least 1.  A zero denominator gives 1.
uint32_t roundedFrameRate(uint32_t num, uint32_t den);
// The busiest one-second span of the index (raw words, bit 0 included) and
// the first frame (0-based) that reaches it; a movie no longer than a second,
// or one whose spans are all 0, gets its average instead, starting at 0.
// index holds at least frameCount + 1 words.
void peakDataSpan(const uint32_t* index, uint32_t frameCount, uint32_t roundedRate, uint32_t* span,
                  uint32_t* start);
bool allKeyFrames(const uint32_t* index, uint32_t frameCount);

// Validation.  The format trusts the file; a movie is untrusted input, so
// open runs these checks before it sizes anything by a header field or reads
// a packet through the index.  Each returns null when the movie passes, or
// the text to report.  available = bytes from the movie's first byte to the
// end of the file (kUnknownSize for a memory image or a stream).
constexpr uint64_t kUnknownSize = ~0ull;

extern const char kNotAMovieText[];        // "Not a Vexa file."
extern const char kNoFramesText[];         // "The file doesn't contain any compressed frames yet."
extern const char kDamagedHeaderText[];    // header cut short or fields that cannot be right
extern const char kDamagedTablesText[];    // track tables or index do not fit in the file
extern const char kDamagedIndexText[];     // index offsets that cannot be right

// Checks the magic, the frame count and the header's sizes: the header and
// the tables must fit in the file and in the movie's own size, no frame may
// be larger than the movie, the frame rate must be usable (denominator not
// 0, at most 65535 frames per second rounded), the picture must have a
// width and height and its planes must be addressable in 32 bits.  headerBytes = bytes
// actually read for the header (44 when complete).
const char* validateHeader(const MovieHeader& header, uint32_t headerBytes, uint64_t available);
// Checks the index (indexFrameCount + 1 words): the first packet starts
// after the index, offsets never decrease, no packet is larger than
// largestFrameSize, and the last offset is within sizeMinus8 + 8.  A movie
// merely cut short (offsets past the end of the file) passes: its short
// reads take the read-error path.
const char* validateIndex(const MovieHeader& header, const uint32_t* index);

// One frame packet: an audio packet per track (a length word, then that many
// bytes), then the video data to the end of the packet.  The walk never reads
// past the packet.
struct AudioPacketRef {
  const uint8_t* data;  // the audioLength bytes after the length word
  uint32_t length;      // 0: no audio for this track in this frame
};
struct PacketLayout {
  const uint8_t* video;  // the video data
  uint32_t videoSize;
};
// Fills audio[0 .. trackCount-1] (audio may be null) and the video data.
// Returns false when an audio packet runs past the end of the packet; the
// tracks from the damaged one on then get length 0 and the video data is
// empty.
bool walkFramePacket(const uint8_t* packet, uint32_t packetSize, uint32_t trackCount,
                     AudioPacketRef* audio, PacketLayout* layout);

// The same walk a track at a time, for callers that take each audio packet
// as it comes (playback, with any number of tracks and no array for them)
// or that see only the length words (peeked from a file).  Once a step
// fails the packet is damaged: every later step fails and the video data is
// empty.
class FramePacketWalk {
 public:
  explicit FramePacketWalk(uint32_t packetSize) : size_(packetSize) {}

  // Where the next track's length word is, from the packet's first byte.
  uint32_t wordOffset() const { return position_; }
  // Steps over the next track's audio packet, given its length word; false
  // when the packet has no room for the word or the audio runs past it.
  bool step(uint32_t length) {
    if (!intact_ || size_ - position_ < 4 || length > size_ - position_ - 4) {
      intact_ = false;
      return false;
    }
    position_ += 4 + length;
    return true;
  }
  // Steps over the next track's audio packet in `packet` (the whole frame
  // packet) and gives its bytes; length 0 when it fails.
  bool next(const uint8_t* packet, AudioPacketRef* audio) {
    const uint32_t at = position_;
    if (!intact_ || size_ - at < 4 || !step(readWord(packet + at))) {
      intact_ = false;
      *audio = {nullptr, 0};
      return false;
    }
    *audio = {packet + at + 4, position_ - at - 4};
    return true;
  }
  bool intact() const { return intact_; }
  // Where the video data begins, after the tracks walked: the packet's end
  // when it is damaged.
  uint32_t videoOffset() const { return intact_ ? position_ : size_; }

 private:
  uint32_t size_;
  uint32_t position_ = 0;
  bool intact_ = true;
};

// The parts of a frame's video data.  alphaLength counts from its own word
// to the first byte after the alpha plane; lumaLength from its own word to
// the first byte of the chroma planes.
struct VideoLayout {
  const uint8_t* alpha;  // compressed alpha plane; null when the movie has none
  uint32_t alphaSize;
  const uint8_t* luma;   // compressed luma plane (and, without lumaLength, the chroma planes)
  uint32_t lumaSize;     // to the chroma planes when lumaLength is present, else to the end
  const uint8_t* chroma; // null without a lumaLength word
  uint32_t chromaSize;
};
// Returns false when a length word is missing, shorter than itself or runs
// past the video data.  `out` then keeps what can still be decoded: the
// parts before the damage as they are, the part whose length word is wrong
// running to the end of the data, and nothing for the parts after it.
bool splitVideoData(const uint8_t* video, uint32_t videoSize, uint32_t videoFlags, char revision,
                    VideoLayout* out);
// The same for the frame decoder, which knows the layout from its open
// flags: whether an alpha plane and a lumaLength word come first.
bool splitVideoData(const uint8_t* video, uint32_t videoSize, bool hasAlpha, bool lumaLengthWord,
                    VideoLayout* out);

}  // namespace vexa
