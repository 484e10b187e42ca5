/*
 * Serialises TestMovie values into the movie container byte by byte, writing all words
 * little-endian through putWord. The output is a 44-byte header, three per-track word arrays, a
 * frame index and then the packets. audioPacket and videoData build packet payloads. writeFile and
 * TempFile put the bytes on disk, and TempFile removes its file when destroyed.
 */
#include "movie_writer.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace vexa::test {

void putWord(Bytes& bytes, uint32_t offset, uint32_t value) {
  // Grows the buffer as needed, so a word can be written past its current end.
  if (bytes.size() < offset + 4u) bytes.resize(offset + 4u);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getWord(const Bytes& bytes, uint32_t offset) {
  uint32_t value = 0;
  // at() throws std::out_of_range when fewer than four bytes remain.
  for (int i = 0; i < 4; ++i) value |= uint32_t{bytes.at(offset + i)} << (8 * i);
  return value;
}

Bytes countingBytes(uint32_t length, uint8_t first) {
  Bytes bytes(length);
  // Values wrap modulo 256.
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

Bytes audioPacket(uint32_t decodedBytes, const Bytes& data) {
  Bytes bytes;
  putWord(bytes, 0, decodedBytes);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

Bytes videoData(char revision, const Bytes& luma, const Bytes& chroma, const Bytes* alpha) {
  Bytes bytes;
  if (alpha) {
    // The alpha plane is preceded by 4 plus its size, which is the offset from this word to
    // whatever follows the plane. Revision 'i' prefixes luma the same way.
    putWord(bytes, 0, static_cast<uint32_t>(4 + alpha->size()));
    bytes.insert(bytes.end(), alpha->begin(), alpha->end());
  }
  if (revision == 'i') putWord(bytes, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(4 + luma.size()));
  bytes.insert(bytes.end(), luma.begin(), luma.end());
  bytes.insert(bytes.end(), chroma.begin(), chroma.end());
  return bytes;
}

Bytes buildMovie(const TestMovie& m, MovieLayout* layout) {
  const uint32_t tracks = static_cast<uint32_t>(m.tracks.size());
  const uint32_t frames = static_cast<uint32_t>(m.frames.size());
  Bytes out(44, 0);
  putWord(out, 0, uint32_t{'V'} | uint32_t{'X'} << 8 | uint32_t{'A'} << 16 |
                      uint32_t{static_cast<uint8_t>(m.revision)} << 24);
  putWord(out, 8, frames);
  putWord(out, 16, frames);
  putWord(out, 20, m.width);
  putWord(out, 24, m.height);
  putWord(out, 28, m.frameRateNum);
  putWord(out, 32, m.frameRateDen);
  putWord(out, 36, m.videoFlags);
  putWord(out, 40, tracks);
  for (uint32_t t = 0; t < tracks; ++t) {
    putWord(out, 44 + 4 * t, m.tracks[t].bufferSize);
    putWord(out, 44 + 4 * tracks + 4 * t, m.tracks[t].format);
    putWord(out, 44 + 8 * tracks + 4 * t, m.tracks[t].id);
  }
  // The header fills 44 bytes and each track adds three words. With one track the index starts at
  // 56, and with 2 frames the first packet starts at 68.
  const uint32_t indexOffset = 44 + 12 * tracks;
  out.resize(indexOffset + 4 * (frames + 1), 0);

  MovieLayout where;
  where.indexOffset = indexOffset;
  uint32_t largest = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    const TestFrame& frame = m.frames[f];
    uint32_t start = static_cast<uint32_t>(out.size());
    where.packetOffsets.push_back(start);
    for (uint32_t t = 0; t < tracks; ++t) {
      static const Bytes kNone;
      const Bytes& audio = t < frame.audio.size() ? frame.audio[t] : kNone;
      // Each track gets a size word even when the frame has no bytes for it, so every packet holds
      // one word per track.
      putWord(out, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(audio.size()));
      out.insert(out.end(), audio.begin(), audio.end());
    }
    out.insert(out.end(), frame.video.begin(), frame.video.end());
    // Index offsets are even: bit 0 is the key-frame flag.
    if (out.size() % 2) out.push_back(0);
    // Padding counts toward the largest packet.
    uint32_t size = static_cast<uint32_t>(out.size()) - start;
    if (size > largest) largest = size;
    putWord(out, indexOffset + 4 * f, start | (frame.key ? 1u : 0u));
  }
  uint32_t end = static_cast<uint32_t>(out.size());
  where.packetOffsets.push_back(end);
  // The index's extra entry marks where the last packet ends. Word 4 holds the size of everything
  // after the first eight bytes.
  putWord(out, indexOffset + 4 * frames, end);
  putWord(out, 4, end - 8);
  putWord(out, 12, largest);
  if (layout) *layout = where;
  return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Fails when the file cannot be opened, the write falls short or closing fails.
  return std::fclose(file) == 0 && ok;
}

TempFile::TempFile(const Bytes& bytes, const Bytes& prefix) {
  const char* dir = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkstemp rewrites the XXXXXX in pattern to the
  // name of the file it creates.
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/vexa-test-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    Bytes all = prefix;
    all.insert(all.end(), bytes.begin(), bytes.end());
    size_t done = 0;
    while (done < all.size()) {
      ssize_t n = ::write(fd, all.data() + done, all.size() - done);
      // Stops on a write error and keeps whatever was written. The path is kept either way, so the
      // destructor still removes the file.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    path_ = pattern;
  }
}

TempFile::~TempFile() {
  // path_ is empty only when mkstemp failed, and then nothing is unlinked.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace vexa::test
