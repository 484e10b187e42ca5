// Assembles a complete movie image: header, track tables, frame index and
// the frame packets.  Packets are kept in memory until finish(), because the
// header and the index (which precede them) depend on every packet's size.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The header's video flag bits and the track format bits.
#include "movie/container.h"
#include "vexa/flags.h"

namespace vexa {

struct MovieTrack {
  uint32_t bufferSize = 0;  // bytes of decoded audio the player's ring must hold
  uint32_t format = 0;      // sample rate | stereo | 16-bit | has-audio bits
  uint32_t id = 0;
};

struct MovieHeaderInfo {
  char revision = 'i';  // 'f', 'g', 'h' or 'i'
  uint32_t width = 0, height = 0;
  uint32_t frameRateNum = 30, frameRateDen = 1;
  uint32_t videoFlags = 0;
};

// The pieces of one frame packet before they are joined.
struct FramePacketParts {
  std::vector<std::vector<uint8_t>> audio;  // per track: decodedBytes word + blocks, or empty
  std::vector<uint8_t> alpha;               // compressed alpha plane (movies with alpha)
  std::vector<uint8_t> luma;                // each plane a whole number of 32-bit words
  std::vector<uint8_t> chroma1, chroma2;    // omitted for grayscale movies
};

// Joins the parts in file order, adding the audio length words, the alpha
// length word and (revision 'i') the luma length word.
std::vector<uint8_t> buildFramePacket(const FramePacketParts& parts, char revision, bool hasAlpha);

class MovieWriter {
 public:
  explicit MovieWriter(const MovieHeaderInfo& info) : info_(info) {}

  void addTrack(const MovieTrack& track) { tracks_.push_back(track); }
  std::vector<MovieTrack>& tracks() { return tracks_; }
  void addFrame(const std::vector<uint8_t>& packet, bool keyFrame);

  uint32_t frameCount() const { return uint32_t(keyFrames_.size()); }
  // Bytes the finished movie will have with the frames added so far.
  uint64_t movieSize() const;
  // The whole movie image.  Empty when it would not fit the 32-bit offsets.
  std::vector<uint8_t> finish() const;
  // Writes finish() to a file; false with a message in `error` on failure.
  bool writeFile(const std::string& path, std::string& error) const;

 private:
  MovieHeaderInfo info_;
  std::vector<MovieTrack> tracks_;
  std::vector<uint8_t> packets_;
  std::vector<uint64_t> offsets_;  // start of each packet within packets_
  std::vector<bool> keyFrames_;
  uint32_t largest_ = 0;
};

}  // namespace vexa
