#include "support/tone_movie.h"

#include <map>
#include <numeric>
#include <tuple>

#include "support/audio_writer.h"

namespace vexa::test {

ToneMovie makeToneMovie(const ToneMovieSpec& spec) {
  const AudioLayout layout = audioLayout(spec.sampleRate, 2);
  const uint32_t hop = layout.blockLength - layout.overlapLength;
  const uint32_t blockBytes = 2 * hop;
  const uint32_t blocks = spec.leadBlocks + spec.frames;
  const double seconds = double(blocks) * (hop / 2) / spec.sampleRate;
  // Encoding is slow (a direct-sum transform); tests ask for the same tones
  // again and again.
  static std::map<std::tuple<uint32_t, double, double, uint32_t>, EncodedAudio> cache;
  const auto key = std::make_tuple(spec.sampleRate, spec.frequency, spec.amplitude, blocks);
  auto found = cache.find(key);
  if (found == cache.end()) {
    found = cache.emplace(key, encodeTwoToneStereo(spec.sampleRate, seconds, spec.frequency,
                                                   spec.frequency, spec.amplitude)).first;
  }
  const EncodedAudio& audio = found->second;

  ToneMovie out;
  out.blockBytes = blockBytes;
  // Frames per second = bytes per second / bytes per frame.
  const uint32_t bytesPerSecond = spec.sampleRate * 4;
  const uint32_t g = std::gcd(bytesPerSecond, blockBytes);
  out.rateNum = bytesPerSecond / g;
  out.rateDen = blockBytes / g;

  TestMovie& m = out.movie;
  m.width = 32;
  m.height = 16;
  m.frameRateNum = out.rateNum;
  m.frameRateDen = out.rateDen;
  const uint32_t format = spec.format ? spec.format : 0xE0000000u | spec.sampleRate;
  for (uint32_t t = 0; t < spec.trackCount; ++t) m.tracks.push_back({spec.trackBufferSize, format, t});

  // A packet of several blocks: one decodedBytes word, then the blocks'
  // words back to back.
  auto packetOf = [&](uint32_t first, uint32_t count) {
    Bytes data;
    for (uint32_t b = first; b < first + count && b < audio.packets.size(); ++b) {
      data.insert(data.end(), audio.packets[b].begin() + 4, audio.packets[b].end());
    }
    return audioPacket(count * blockBytes, data);
  };
  for (uint32_t f = 0; f <= spec.frames; ++f) {
    TestFrame frame;
    frame.key = f == 0;
    const Bytes packet = f == 0 ? packetOf(0, spec.leadBlocks) : packetOf(spec.leadBlocks + f - 1, 1);
    frame.audio.assign(spec.trackCount, packet);
    frame.video = Bytes(16, 0);
    m.frames.push_back(frame);
  }
  return out;
}

}  // namespace vexa::test
