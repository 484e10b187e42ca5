/*
 * Builds the byte image of a movie. buildFramePacket joins one frame's parts with their length
 * words, MovieWriter stores the packets with their key-frame marks, and finish() puts the header,
 * the per-track tables and the frame index in front of them. Every number is a little-endian
 * 32-bit word.
 */
#include "encoder/movie_writer.h"

#include <cstdio>
#include <cstring>

namespace vexa {

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 24));
}

void putBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> buildFramePacket(const FramePacketParts& parts, char revision, bool hasAlpha) {
  std::vector<uint8_t> out;
  // An audio length word counts only the bytes after it, unlike the alpha and luma words below; an
  // empty track part still gets a zero word.
  for (const std::vector<uint8_t>& a : parts.audio) {
    putWord(out, uint32_t(a.size()));
    putBytes(out, a);
  }
  if (hasAlpha) {
    // The alpha length counts its own word.
    putWord(out, uint32_t(parts.alpha.size() + 4));
    putBytes(out, parts.alpha);
  }
  // Earlier revisions carry no luma length, and the chroma planes never have one.
  if (revision == 'i') putWord(out, uint32_t(parts.luma.size() + 4));
  putBytes(out, parts.luma);
  putBytes(out, parts.chroma1);
  putBytes(out, parts.chroma2);
  return out;
}

void MovieWriter::addFrame(const std::vector<uint8_t>& packet, bool keyFrame) {
  // Offsets are relative to the packet store; finish() adds the header size.
  offsets_.push_back(packets_.size());
  packets_.insert(packets_.end(), packet.begin(), packet.end());
  keyFrames_.push_back(keyFrame);
  if (packet.size() > largest_) largest_ = uint32_t(packet.size());
}

uint64_t MovieWriter::movieSize() const {
  // 44 header bytes (the four-byte tag and ten words), three words per track, one index word per
  // frame and a closing word. With one track, two frames and 100 packet bytes: 44 + 12 + 12 + 100
  // = 168.
  return 44 + 12 * uint64_t(tracks_.size()) + 4 * (uint64_t(frameCount()) + 1) + packets_.size();
}

std::vector<uint8_t> MovieWriter::finish() const {
  const uint64_t total = movieSize();
  if (total > 0xFFFFFFF0u) return {};
  const uint32_t n = frameCount();
  const uint32_t first = uint32_t(44 + 12 * tracks_.size() + 4 * (uint64_t(n) + 1));
  std::vector<uint8_t> out;
  out.reserve(size_t(total));
  out.push_back('V');
  out.push_back('X');
  out.push_back('A');
  out.push_back(uint8_t(info_.revision));
  putWord(out, uint32_t(total - 8));
  putWord(out, n);
  putWord(out, largest_);
  putWord(out, n);
  putWord(out, info_.width);
  putWord(out, info_.height);
  putWord(out, info_.frameRateNum);
  putWord(out, info_.frameRateDen);
  putWord(out, info_.videoFlags);
  putWord(out, uint32_t(tracks_.size()));
  for (const MovieTrack& t : tracks_) putWord(out, t.bufferSize);
  for (const MovieTrack& t : tracks_) putWord(out, t.format);
  for (const MovieTrack& t : tracks_) putWord(out, t.id);
  // Packets are word sized, so every offset is even and bit 0 is free for
  // the key-frame mark; an odd packet size would make it ambiguous.
  for (uint32_t i = 0; i < n; ++i) putWord(out, (first + uint32_t(offsets_[i])) | (keyFrames_[i] ? 1u : 0u));
  // The closing word marks where the last packet ends, so every index entry with bit 0 cleared has
  // an end after it.
  putWord(out, uint32_t(total));
  putBytes(out, packets_);
  return out;
}

bool MovieWriter::writeFile(const std::string& path, std::string& error) const {
  std::vector<uint8_t> image = finish();
  // finish() always writes a header, so an empty image comes only from the size limit.
  if (image.empty()) {
    error = "the movie would exceed 4 GiB";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // The file is closed even after a short write, and a failed close is a failure too.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace vexa
