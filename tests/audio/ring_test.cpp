#include "sound/ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/decoder.h"
#include "sound/channel.h"
#include "support/audio_writer.h"

namespace vexa {
namespace {

// A channel over caller-owned memory with guard bytes on both sides.
struct TestRing {
  explicit TestRing(uint32_t size) : memory(size + 32, 0xEE) {
    std::memset(&channel, 0, sizeof channel);
    channel.ringSize = size;
    channel.ringStart = memory.data() + 16;
    channel.ringEnd = channel.ringStart + size;
    channel.ringWrite = channel.ringRead = channel.ringStart;
  }
  void place(uint32_t read, uint32_t fill) {
    channel.ringRead = channel.ringStart + read;
    channel.ringFill = fill;
    uint32_t write = read + fill;
    if (write > channel.ringSize) write -= channel.ringSize;
    channel.ringWrite = channel.ringStart + write;
  }
  // The pending bytes in order, read to write.
  std::vector<uint8_t> pending() const {
    std::vector<uint8_t> out;
    uint32_t at = static_cast<uint32_t>(channel.ringRead - channel.ringStart);
    for (uint32_t i = 0; i < channel.ringFill; ++i, ++at) {
      if (at == channel.ringSize) at = 0;
      out.push_back(channel.ringStart[at]);
    }
    return out;
  }
  bool guardsIntact() const {
    for (int i = 0; i < 16; ++i)
      if (memory[i] != 0xEE || memory[memory.size() - 1 - i] != 0xEE) return false;
    return true;
  }
  std::vector<uint8_t> memory;
  SoundChannel channel;
};

std::vector<uint8_t> counting(uint8_t first, uint32_t count) {
  std::vector<uint8_t> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// Ring of 16 bytes already holding bytes 1, 2, … (`fill` of them from `read`);
// appending bytes 100, 101, … must leave the newest 16 at most, in order,
// with read and write where the append rules put them.
TEST(RingAppend, KeepsNewestBytesInOrder) {
  const struct {
    uint32_t read, fill, count;
    uint32_t readAfter, writeAfter, fillAfter;
  } cases[] = {
      {0, 0, 5, 0, 5, 5},      // plain append
      {10, 4, 4, 10, 2, 8},    // write wraps
      {12, 0, 4, 12, 16, 4},   // write ends exactly at ring end
      {16, 0, 3, 16, 3, 3},    // read and write at ring end: copy starts at ring start
      {0, 14, 6, 4, 4, 16},    // drop the oldest 4
      {12, 10, 10, 16, 16, 16},  // read advanced exactly to ring end
      {14, 10, 12, 4, 4, 16},  // read wraps past the end while dropping
      {5, 16, 16, 5, 5, 16},   // a full ring replaced wholesale
      {3, 7, 40, 10, 10, 16},  // more than the ring: only the newest 16 stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "read " << c.read << " fill " << c.fill << " count "
                                      << c.count);
    TestRing ring(16);
    ring.place(c.read, c.fill);
    for (uint32_t i = 0, at = c.read; i < c.fill; ++i, ++at)
      ring.channel.ringStart[at % 16] = static_cast<uint8_t>(1 + i);
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < c.fill; ++i) expected.push_back(static_cast<uint8_t>(1 + i));
    const std::vector<uint8_t> added = counting(100, c.count);
    expected.insert(expected.end(), added.begin(), added.end());
    if (expected.size() > 16) expected.erase(expected.begin(), expected.end() - 16);

    appendToRing(&ring.channel, added.data(), c.count);
    EXPECT_EQ(ring.channel.ringRead - ring.channel.ringStart, c.readAfter);
    EXPECT_EQ(ring.channel.ringWrite - ring.channel.ringStart, c.writeAfter);
    EXPECT_EQ(ring.channel.ringFill, c.fillAfter);
    EXPECT_EQ(ring.pending(), expected);
    EXPECT_TRUE(ring.guardsIntact());
  }
}

TEST(RingAppend, SilenceAndMissingRing) {
  TestRing ring(16);
  const auto bytes = counting(1, 10);
  appendToRing(&ring.channel, bytes.data(), 10);
  appendToRing(&ring.channel, nullptr, 8);
  std::vector<uint8_t> expected = {9, 10, 0, 0, 0, 0, 0, 0, 0, 0};
  expected.insert(expected.begin(), {3, 4, 5, 6, 7, 8});
  EXPECT_EQ(ring.pending(), expected);

  SoundChannel empty;
  std::memset(&empty, 0, sizeof empty);
  appendToRing(&empty, bytes.data(), 10);  // no ring: nothing happens
  EXPECT_EQ(empty.ringFill, 0u);
}

// decodeAudioPacket feeds the channel's ring; a packet promising far more
// PCM than the ring (or the packet) holds leaves the newest ringSize bytes:
// here all silence after the one real block.
TEST(RingAppend, PacketIntoRingWithHugeDecodedBytes) {
  const test::EncodedAudio tone = test::encodeTwoToneStereo(44100, 0.05, 300.0, 700.0, 10000.0);
  std::vector<uint8_t> packet = tone.packets[0];
  TestRing ring(1024);
  ring.channel.decoder = openAudioDecoder(44100, 2);

  decodeAudioPacket(&ring.channel, packet.data(), packet.size());
  EXPECT_EQ(ring.channel.ringFill, 1024u);
  // The newest 1024 bytes are the end of the block's 7680.
  std::vector<int16_t> last(512);
  std::memcpy(last.data(), ring.pending().data(), 1024);
  bool anyNonZero = false;
  for (int16_t s : last) anyNonZero |= s != 0;
  EXPECT_TRUE(anyNonZero);

  const uint32_t huge = 0xFFFFFFF0u;
  std::memcpy(packet.data(), &huge, 4);
  decodeAudioPacket(&ring.channel, packet.data(), packet.size());
  EXPECT_EQ(ring.channel.ringFill, 1024u);
  for (uint8_t b : ring.pending()) ASSERT_EQ(b, 0);
  EXPECT_TRUE(ring.guardsIntact());
  closeAudioDecoder(ring.channel.decoder);
}

}  // namespace
}  // namespace vexa
