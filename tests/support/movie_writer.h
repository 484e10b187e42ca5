// A tiny movie writer for hand-built test movies.
//
// Describe the movie in a TestMovie and call buildMovie: it lays out the
// header, the three track tables, the frame index and the packets, and
// fills in every derived header word (sizeMinus8, frameCount,
// largestFrameSize, indexFrameCount, audioTrackCount).  The result is plain
// bytes: to damage a movie, overwrite any word with putWord at the offsets of
// src/movie/container.h (header::frameCount, frameIndexOffset(T) + 4 * i, ...)
// or at the packet offsets that buildMovie reports in its MovieLayout.
//
//   TestMovie m;                          // revision 'i', 16x16, 10/1 fps
//   m.tracks.push_back({4096, 0xE000AC44, 0});
//   m.frames.push_back({true, {audioPacket(1024, {1, 2, 3})}, {9, 9, 9}});
//   m.frames.push_back({false, {{}}, {7, 7}});   // no audio in frame 2
//   std::vector<uint8_t> bytes = buildMovie(m);
//   TempFile file(bytes);                 // removed when it goes out of scope
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::test {

using Bytes = std::vector<uint8_t>;

struct TestTrack {
  uint32_t bufferSize = 4096;
  uint32_t format = 0xE000AC44;  // 44100 Hz, 16-bit, stereo, carries audio
  uint32_t id = 0;
};

struct TestFrame {
  bool key = false;
  // One entry per track: the bytes after the audioLength word (empty = no
  // audio in this frame).  Missing entries count as empty.
  std::vector<Bytes> audio;
  Bytes video;  // everything after the audio packets; a packet of odd size
                // gets one zero byte more, since index offsets are even
};

struct TestMovie {
  char revision = 'i';
  uint32_t width = 16, height = 16;
  uint32_t frameRateNum = 10, frameRateDen = 1;
  uint32_t videoFlags = 0;
  std::vector<TestTrack> tracks;
  std::vector<TestFrame> frames;
};

// Where buildMovie put things (byte offsets from the movie's first byte).
struct MovieLayout {
  uint32_t indexOffset = 0;               // index word 0
  std::vector<uint32_t> packetOffsets;    // frame f (1-based) at [f - 1]; one more: the end
};

Bytes buildMovie(const TestMovie& movie, MovieLayout* layout = nullptr);

// An audio packet body: the decodedBytes word, then the compressed bytes.
Bytes audioPacket(uint32_t decodedBytes, const Bytes& data);
// Video data with the length words the movie's layout needs: an alpha
// section (alphaLength word + alpha) when alpha is given, then for revision
// 'i' the lumaLength word, the luma bytes, then the chroma bytes.
Bytes videoData(char revision, const Bytes& luma, const Bytes& chroma, const Bytes* alpha = nullptr);

// Little-endian words inside a byte vector (grown as needed by putWord).
void putWord(Bytes& bytes, uint32_t offset, uint32_t value);
uint32_t getWord(const Bytes& bytes, uint32_t offset);

// Bytes 0, 1, 2, ... of a given length (handy distinct packet contents).
Bytes countingBytes(uint32_t length, uint8_t first = 0);

// A file in the temporary directory holding the given bytes, removed on
// destruction.  prefix bytes go before the movie (a movie inside a file).
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes, const Bytes& prefix = {});
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace vexa::test
