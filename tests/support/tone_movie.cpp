/*
 * Builds a test movie whose audio tracks carry an encoded stereo tone, with a frame rate chosen so
 * that each frame after the first carries exactly one block's worth of PCM. The tone is encoded
 * once per distinct set of options and cached, and then split into packets. Frame 1 is the key
 * frame and gets the lead blocks, later frames get one block each, and every track receives the
 * same packet.
 */
#include "support/tone_movie.h"

#include <map>
#include <numeric>
#include <tuple>

#include "support/audio_writer.h"

namespace vexa::test {

ToneMovie makeToneMovie(const ToneMovieOptions& options) {
  const AudioLayout layout = audioLayout(options.sampleRate, 2);
  const uint32_t hop = layout.blockLength - layout.overlapLength;
  const uint32_t blockBytes = 2 * hop;
  const uint32_t blocks = options.leadBlocks + options.frames;
  const double seconds = double(blocks) * (hop / 2) / options.sampleRate;
  // Encoding is slow (a direct-sum transform); tests ask for the same tones
  // again and again.
  static std::map<std::tuple<uint32_t, double, double, uint32_t>, EncodedAudio> cache;
  // The key holds everything the encoding depends on. frames and leadBlocks enter only through
  // their sum, blocks.
  const auto key = std::make_tuple(options.sampleRate, options.frequency, options.amplitude, blocks);
  auto found = cache.find(key);
  if (found == cache.end()) {
    found = cache.emplace(key, encodeTwoToneStereo(options.sampleRate, seconds, options.frequency,
                                                   options.frequency, options.amplitude)).first;
  }
  const EncodedAudio& audio = found->second;

  ToneMovie out;
  out.blockBytes = blockBytes;
  // Frames per second = bytes per second / bytes per frame.
  const uint32_t bytesPerSecond = options.sampleRate * 4;
  // For example, with 44100 Hz and 7680-byte blocks: 176400 and 7680 share 240, giving 735/32
  // frames per second.
  const uint32_t g = std::gcd(bytesPerSecond, blockBytes);
  out.rateNum = bytesPerSecond / g;
  out.rateDen = blockBytes / g;

  TestMovie& m = out.movie;
  m.width = 32;
  m.height = 16;
  m.frameRateNum = out.rateNum;
  m.frameRateDen = out.rateDen;
  const uint32_t format = options.format ? options.format : 0xE0000000u | options.sampleRate;
  for (uint32_t t = 0; t < options.trackCount; ++t) m.tracks.push_back({options.trackBufferSize, format, t});

  // A packet of several blocks: one decodedBytes word, then the blocks'
  // words back to back.
  auto packetOf = [&](uint32_t first, uint32_t count) {
    Bytes data;
    // The block index stops at the encoder's last packet, so a frame asked for beyond it carries
    // fewer bytes.
    for (uint32_t b = first; b < first + count && b < audio.packets.size(); ++b) {
      // The first four bytes of each encoded packet are dropped, so one decodedBytes word can
      // cover all the blocks joined here.
      data.insert(data.end(), audio.packets[b].begin() + 4, audio.packets[b].end());
    }
    return audioPacket(count * blockBytes, data);
  };
  // The loop runs frames + 1 times: frame 0 is the lead frame, then come the requested frames.
  for (uint32_t f = 0; f <= options.frames; ++f) {
    TestFrame frame;
    frame.key = f == 0;
    const Bytes packet = f == 0 ? packetOf(0, options.leadBlocks) : packetOf(options.leadBlocks + f - 1, 1);
    frame.audio.assign(options.trackCount, packet);
    frame.video = Bytes(16, 0);
    m.frames.push_back(frame);
  }
  return out;
}

}  // namespace vexa::test
