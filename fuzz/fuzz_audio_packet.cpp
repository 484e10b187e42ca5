// One audio packet: a decoder for a rate and channel count chosen by the
// first byte decodes the rest, once to a counting sink (which must receive
// exactly decodedBytes bytes, or nothing for an empty packet) and once into
// a small sound ring.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/decoder.h"
#include "fuzz_common.h"
#include "sound/channel.h"

using namespace vexa;

namespace {
constexpr uint32_t kRates[8] = {44100, 22050, 11025, 48000, 8000, 1, 65535, 0};

struct Count {
  uint64_t bytes = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ControlBytes control{data, size};
  const uint8_t choice = control.take();
  const uint32_t rate = kRates[choice & 7];
  const uint32_t channels = (choice & 8) ? 2 : 1;
  const std::vector<uint8_t> packet(control.data, control.data + control.size);

  AudioDecoder* decoder = openAudioDecoder(rate, channels);
  if (!decoder) return 0;
  Count count;
  decodeAudioPacketTo(
      decoder, packet.data(), packet.size(),
      [](void* context, const uint8_t* bytes, uint32_t n) { static_cast<Count*>(context)->bytes += n; },
      &count);
  uint32_t decodedBytes = 0;
  if (packet.size() >= 4) decodedBytes = packet[0] | packet[1] << 8 | packet[2] << 16 | uint32_t(packet[3]) << 24;
  if (packet.size() >= 4 && count.bytes != decodedBytes) std::abort();
  closeAudioDecoder(decoder);

  // The library's form, into a ring whose size the choice byte also picks.
  SoundChannel channel{};
  std::vector<uint8_t> ring(64u << (choice >> 4 & 7));
  channel.decoder = openAudioDecoder(rate, channels);
  if (!channel.decoder) return 0;
  channel.ringSize = uint32_t(ring.size());
  channel.ringStart = channel.ringRead = channel.ringWrite = ring.data();
  channel.ringEnd = ring.data() + ring.size();
  decodeAudioPacket(&channel, packet.data(), packet.size());
  if (channel.ringFill > channel.ringSize) std::abort();
  closeAudioDecoder(channel.decoder);
  return 0;
}
