#include "audio/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/audio_writer.h"

namespace vexa {
namespace {

using test::AudioBitWriter;
using test::AudioBlockFields;
using test::audioLayout;
using test::audioPacket;

struct DecoderDeleter {
  void operator()(AudioDecoder* d) const { closeAudioDecoder(d); }
};
using DecoderPtr = std::unique_ptr<AudioDecoder, DecoderDeleter>;

DecoderPtr open(uint32_t rate, uint32_t channels) {
  DecoderPtr d(openAudioDecoder(rate, channels));
  EXPECT_NE(d, nullptr);
  return d;
}

// Collects what a packet delivers.
struct Collected {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> samples() const {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }
};

void collect(void* context, const uint8_t* bytes, uint32_t count) {
  auto& out = static_cast<Collected*>(context)->bytes;
  if (bytes) {
    out.insert(out.end(), bytes, bytes + count);
  } else {
    out.insert(out.end(), count, uint8_t{0});
  }
}

Collected decodePacket(AudioDecoder* d, const std::vector<uint8_t>& packet) {
  Collected c;
  decodeAudioPacketTo(d, packet.data(), packet.size(), collect, &c);
  return c;
}

// A block whose spectrum is only the DC term `r0` (all quantisers 0, all
// coefficients 0): every output sample is r0/2 · 2/√N before rounding.
std::vector<uint8_t> dcBlock(uint32_t rate, uint32_t channels, double r0) {
  const test::AudioLayout layout = audioLayout(rate, channels);
  AudioBlockFields block;
  block.term0 = test::termFieldFor(r0);
  block.quantisers.assign(layout.bandCount(), 0);
  block.runs = test::runsFor(std::vector<int32_t>(layout.blockLength, 0), layout.blockLength);
  AudioBitWriter writer;
  test::writeAudioBlock(writer, block);
  return writer.bytes();
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// ---------------------------------------------------------------------------

struct LayoutCase {
  uint32_t rate, channels, n, l;
  std::vector<uint32_t> edges;
};

TEST(AudioDecoderOpen, BlockLengthOverlapScaleAndBandEdges) {
  const LayoutCase cases[] = {
      {44100, 2, 4096, 256, {1, 4, 9, 13, 18, 23, 29, 35, 42, 50, 58, 68, 79, 92, 107, 125, 146,
                             171, 204, 246, 297, 357, 441, 557, 719, 2048}},
      {8000, 1, 512, 32, {1, 6, 12, 19, 25, 32, 40, 49, 58, 69, 81, 94, 110, 128, 148, 172, 201,
                          236, 256}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.rate);
    DecoderPtr d = open(c.rate, c.channels);
    EXPECT_EQ(d->blockLength, c.n);
    EXPECT_EQ(d->overlapLength, c.l);
    EXPECT_EQ(d->outputScale, static_cast<float>(2.0 / std::sqrt(c.n)));
    ASSERT_EQ(d->bandCount + 1, c.edges.size());
    for (size_t b = 0; b < c.edges.size(); ++b) EXPECT_EQ(d->bandEdges[b], c.edges[b]) << b;
    EXPECT_EQ(d->firstBlock, 1u);
    EXPECT_EQ(d->transform.twiddleCount, 0);
  }
  DecoderPtr stereo = open(44100, 2);
  EXPECT_EQ(stereo->outputScale, 0.03125f);

  // 22050 Hz mono: 23 bands, the last real edge 441, then N/2.
  DecoderPtr mono = open(22050, 1);
  EXPECT_EQ(mono->blockLength, 1024u);
  EXPECT_EQ(mono->overlapLength, 64u);
  EXPECT_EQ(mono->bandCount, 23u);
  EXPECT_EQ(mono->bandEdges[0], 1u);
  EXPECT_EQ(mono->bandEdges[22], 441u);
  EXPECT_EQ(mono->bandEdges[23], 512u);

  // Rate thresholds of the block size.
  EXPECT_EQ(open(44099, 1)->blockLength, 1024u);
  EXPECT_EQ(open(48000, 1)->blockLength, 2048u);
  EXPECT_EQ(open(22049, 2)->blockLength, 1024u);
  EXPECT_EQ(openAudioDecoder(44100, 3), nullptr);
}

// The first block of the player's sample movie: both terms 0, 25 quantisers
// of 255 and eight width-0 runs of code 15, the last cut at N.
const uint32_t kSilentBlock[11] = {0x00000000, 0xFC000000, 0xFFFFFFFF, 0xFFFFFFFF,
                                   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                   0xE1F0F87F, 0x1F0F87C3, 0x0000003E};

std::vector<uint8_t> silentBlockBytes() {
  std::vector<uint8_t> bytes(44);
  std::memcpy(bytes.data(), kSilentBlock, 44);
  return bytes;
}

TEST(AudioDecoderBlock, SilentBlockOfElevenWords) {
  // The writer, told the same fields, produces the same 330 bits.
  AudioBlockFields fields;
  fields.quantisers.assign(25, 255);
  for (int i = 0; i < 8; ++i) {
    test::AudioRun run;
    run.coded = true;
    run.code = 15;
    fields.runs.push_back(run);
  }
  AudioBitWriter writer;
  test::writeAudioBlock(writer, fields);
  EXPECT_EQ(writer.bitCount(), 330u + 22u);
  EXPECT_EQ(writer.bytes(), silentBlockBytes());

  // Followed by a twelfth word of ones that must not be taken.
  std::vector<uint8_t> bytes = silentBlockBytes();
  bytes.insert(bytes.end(), 4, 0xFF);
  DecoderPtr d = open(44100, 2);
  const AudioBlockResult r = decodeAudioBlock(d.get(), bytes.data(), bytes.size());
  EXPECT_EQ(r.bytesUsed, 44u);
  EXPECT_EQ(r.pcmBytes, 7680u);
  EXPECT_EQ(r.pcm, d->output);
  for (uint32_t t = 0; t < 4096; ++t) ASSERT_EQ(r.pcm[t], 0) << t;
}

TEST(AudioDecoderPacket, EighteenSilentBlocksGive138240Bytes) {
  std::vector<uint8_t> blocks;
  for (int i = 0; i < 18; ++i) {
    const auto b = silentBlockBytes();
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  // One byte beyond the packet that would show up if a 19th block were read.
  std::vector<uint8_t> packet = audioPacket(138240, blocks);
  ASSERT_EQ(packet.size(), 796u);
  DecoderPtr d = open(44100, 2);
  const Collected c = decodePacket(d.get(), packet);
  ASSERT_EQ(c.bytes.size(), 138240u);
  for (uint8_t b : c.bytes) ASSERT_EQ(b, 0);
}

// Every run form with values: plain runs of 8, coded runs of several
// lengths, a coded run cut at N, magnitudes of every width (zero magnitudes
// carry no sign bit), each band with its own quantiser.  The PCM must be the
// dequantised spectrum through the defining sum, scaled and rounded.
TEST(AudioDecoderBlock, RunsAndQuantisersRebuildTheSpectrum) {
  const uint32_t n = 512;  // 8000 Hz mono: 18 bands
  const test::AudioLayout layout = audioLayout(8000, 1);
  std::mt19937 rng(99);
  AudioBlockFields block;
  block.term0 = test::termField(20, 0x123456, false);  // 0x123456 · 2^-3
  block.term1 = test::termField(18, 0x654321, true);
  for (uint32_t b = 0; b < layout.bandCount(); ++b) block.quantisers.push_back(static_cast<uint8_t>(7 * b % 60));
  std::vector<int32_t> coefficients(n, 0);
  const struct {
    bool coded;
    uint32_t code, width;
  } runs[] = {{false, 0, 5}, {true, 0, 15}, {false, 0, 0}, {true, 5, 3}, {true, 2, 1},
              {false, 0, 9}, {true, 4, 0}, {true, 1, 12}, {true, 15, 6}};
  const uint32_t entries[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};
  uint32_t i = 2;
  for (const auto& r : runs) {
    ASSERT_LT(i, n);
    test::AudioRun run;
    run.coded = r.coded;
    run.code = r.code;
    run.width = r.width;
    const uint32_t end = std::min(n, i + 8 * (r.coded ? entries[r.code] : 1));
    for (uint32_t k = i; k < end && r.width; ++k) {
      const int32_t limit = (1 << r.width) - 1;
      int32_t v = static_cast<int32_t>(rng() % (limit + 1));
      if (k % 5 == 0) v = 0;
      if (rng() & 1) v = -v;
      run.values.push_back(v);
      coefficients[k] = v;
    }
    block.runs.push_back(run);
    i = end;
  }
  ASSERT_EQ(i, n);  // the last coded run was cut at N

  std::vector<float> spectrum(n, 0.0f);
  spectrum[0] = 0x123456 / 8.0f;
  spectrum[1] = -0x654321 / 32.0f;
  for (uint32_t b = 0; b < layout.bandCount(); ++b) {
    const float multiplier =
        static_cast<float>(std::pow(10.0, block.quantisers[b] * static_cast<double>(0.0664f)));
    for (uint32_t k = 2 * layout.bandEdges[b]; k < 2 * layout.bandEdges[b + 1]; ++k)
      spectrum[k] = static_cast<float>(coefficients[k]) * multiplier;
  }
  inverseRealDftDirect(n, spectrum.data());

  AudioBitWriter writer;
  test::writeAudioBlock(writer, block);
  std::vector<uint8_t> bytes = writer.bytes();
  const size_t blockSize = bytes.size();
  bytes.insert(bytes.end(), 8, 0xFF);  // the next block must not be touched
  DecoderPtr d = open(8000, 1);
  const AudioBlockResult r = decodeAudioBlock(d.get(), bytes.data(), bytes.size());
  EXPECT_EQ(r.bytesUsed, blockSize);
  const float scale = static_cast<float>(2.0 / std::sqrt(512.0));
  int exact = 0;
  for (uint32_t t = 0; t < n; ++t) {
    const double expected = std::clamp(std::nearbyint(spectrum[t] * scale), -32768.0f, 32767.0f);
    ASSERT_NEAR(r.pcm[t], expected, 1.0) << "t=" << t;
    exact += r.pcm[t] == expected;
  }
  EXPECT_GE(exact, 500);  // off by one only where float rounding lands on a half
}

// Scaling, rounding to nearest even and clipping, through DC-only blocks at
// N = 4096 (an output of R[0]/64).  A fresh decoder each time: no cross-fade.
TEST(AudioDecoderBlock, RoundsToEvenAndClips) {
  const struct {
    double output;
    int16_t expected;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.25, 2}, {40000.2, 32767},
               {-40000.0, -32768}, {32767.4, 32767}, {-32768.4, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    DecoderPtr d = open(44100, 2);
    const auto block = dcBlock(44100, 2, c.output * 64);
    const AudioBlockResult r = decodeAudioBlock(d.get(), block.data(), block.size());
    for (uint32_t t = 0; t < 4096; ++t) ASSERT_EQ(r.pcm[t], c.expected) << t;
  }
}

// out[t] = floor((tail[t]·(L − t) + out[t]·t) / L), checked against the
// formula for several pairs of DC levels; the first block is never faded.
TEST(AudioDecoderBlock, CrossFadeRoundsTowardMinusInfinity) {
  const struct {
    uint32_t rate, channels;
    int first, second;
  } cases[] = {{44100, 2, 0, -1}, {44100, 2, 1000, -1000}, {44100, 2, -7, 5},
               {8000, 1, 300, -301}, {22050, 1, -32768, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " " << c.first << " -> " << c.second);
    const test::AudioLayout layout = audioLayout(c.rate, c.channels);
    const uint32_t n = layout.blockLength, l = layout.overlapLength;
    const double toR0 = std::sqrt(static_cast<double>(n));  // output = R0 / √N
    DecoderPtr d = open(c.rate, c.channels);
    const auto first = dcBlock(c.rate, c.channels, c.first * toR0);
    const auto second = dcBlock(c.rate, c.channels, c.second * toR0);

    AudioBlockResult r = decodeAudioBlock(d.get(), first.data(), first.size());
    ASSERT_EQ(r.pcmBytes, 2 * (n - l));
    for (uint32_t t = 0; t < n; ++t) ASSERT_EQ(r.pcm[t], c.first) << "first block, t=" << t;

    r = decodeAudioBlock(d.get(), second.data(), second.size());
    for (uint32_t t = 0; t < n - l; ++t) {
      const int expected =
          t < l ? static_cast<int>(std::floor((static_cast<double>(c.first) * (l - t) +
                                               static_cast<double>(c.second) * t) / l))
                : c.second;
      ASSERT_EQ(r.pcm[t], expected) << "t=" << t;
    }
  }
}

// A block's tail fades into the next packet's first block, also when the
// packet that carried it was cut short, and only the first block after open
// starts unfaded.
TEST(AudioDecoderPacket, FadeCarriesAcrossPacketsAndCutBlocks) {
  const double toR0 = 64;  // N = 4096
  const auto up = dcBlock(44100, 2, 1000 * toR0);
  const auto down = dcBlock(44100, 2, -1000 * toR0);
  DecoderPtr d = open(44100, 2);

  Collected first = decodePacket(d.get(), audioPacket(100, up));
  ASSERT_EQ(first.bytes.size(), 100u);
  for (int16_t s : first.samples()) ASSERT_EQ(s, 1000);

  Collected second = decodePacket(d.get(), audioPacket(2 * 3840 * 2, concat({down, down})));
  const std::vector<int16_t> s = second.samples();
  ASSERT_EQ(s.size(), 2u * 3840);
  EXPECT_EQ(s[0], 1000);
  EXPECT_EQ(s[128], 0);   // halfway: (1000·128 − 1000·128) / 256
  EXPECT_EQ(s[255], -993);  // floor((1000 − 255000) / 256)
  // The second block of the packet fades from −1000 into −1000.
  for (uint32_t t = 256; t < s.size(); ++t) ASSERT_EQ(s[t], -1000) << t;
}

// Decoding mirrors the writer: tones written as blocks come back as tones,
// in the right time direction and channel order.
TEST(AudioDecoderPacket, EncodedTonesDecodeToTheTones) {
  struct ToneCase {
    uint32_t rate, channels;
    double left, right, amplitude;
    uint32_t blocks;
    double worstError;
  };
  const ToneCase cases[] = {{44100, 2, 440.0, 1000.0, 12000.0, 6, 20.0},
                            {22050, 1, 523.0, 523.0, 20000.0, 6, 4.0},
                            {8000, 1, 1234.5, 1234.5, 30000.0, 10, 4.0}};
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.rate);
    const test::AudioLayout layout = audioLayout(c.rate, c.channels);
    const uint32_t n = layout.blockLength, hop = n - layout.overlapLength;
    auto signal = [&](uint32_t t) {
      const uint32_t frame = t / c.channels;
      const double frequency = (c.channels == 2 && (t & 1)) ? c.right : c.left;
      // A little phase and a rising envelope so a reversed block shows.
      return c.amplitude * (0.5 + 0.5 * t / (c.blocks * hop)) *
             std::sin(2 * 3.14159265358979323846 * frequency * frame / c.rate + 0.3);
    };
    DecoderPtr d = open(c.rate, c.channels);
    std::vector<double> window(n);
    double worst = 0, squares = 0;
    uint32_t count = 0;
    for (uint32_t b = 0; b < c.blocks; ++b) {
      for (uint32_t t = 0; t < n; ++t) window[t] = signal(b * hop + t);
      AudioBitWriter writer;
      test::writeAudioBlock(writer, test::blockForSamples(layout, window.data()));
      const Collected out = decodePacket(d.get(), audioPacket(2 * hop, writer.bytes()));
      const std::vector<int16_t> s = out.samples();
      ASSERT_EQ(s.size(), hop);
      for (uint32_t t = 0; t < hop; ++t) {
        const double error = s[t] - signal(b * hop + t);
        worst = std::max(worst, std::fabs(error));
        squares += error * error;
        ++count;
      }
    }
    // Quantisation noise only: a reversed or misplaced block errs by
    // thousands.  Stereo shares one transform, so its wide top band is coarse.
    const double rms = std::sqrt(squares / count);
    EXPECT_LE(rms, 1.5);
    EXPECT_LE(worst, c.worstError);
  }
}

TEST(AudioDecoderPacket, ShortPacketsDecodeWhatTheyHoldThenSilence) {
  const test::EncodedAudio tone = test::encodeTwoToneStereo(44100, 0.1, 300.0, 700.0, 10000.0);
  const std::vector<uint8_t>& whole = tone.packets[0];
  const std::vector<uint8_t> block(whole.begin() + 4, whole.end());
  DecoderPtr reference = open(44100, 2);
  const Collected full = decodePacket(reference.get(), whole);
  ASSERT_EQ(full.bytes.size(), 7680u);

  // Three blocks promised, one and a half present (cut mid-word too).
  std::vector<uint8_t> packet = audioPacket(3 * 7680, concat({block, block}));
  packet.resize(4 + block.size() + block.size() / 2 + 1);
  DecoderPtr d = open(44100, 2);
  const Collected out = decodePacket(d.get(), std::vector<uint8_t>(packet));
  ASSERT_EQ(out.bytes.size(), 3u * 7680);
  EXPECT_TRUE(std::equal(full.bytes.begin(), full.bytes.end(), out.bytes.begin()));
  for (size_t i = 2 * 7680; i < out.bytes.size(); ++i) ASSERT_EQ(out.bytes[i], 0) << i;

  // Shorter than its decodedBytes word: the missing bytes read as zero.
  for (size_t size = 0; size < 4; ++size) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> tiny = {0x10, 0x00, 0x00, 0x00};
    Collected c;
    decodeAudioPacketTo(d.get(), size ? tiny.data() : nullptr, size, collect, &c);
    EXPECT_EQ(c.bytes.size(), size ? 16u : 0u);
  }
}

// Hostile packets: random bytes of random sizes (exactly sized, so a read
// past the end shows under the address sanitizer) deliver exactly
// decodedBytes, whatever their blocks claim.
TEST(AudioDecoderPacket, RandomPacketsDeliverExactlyDecodedBytes) {
  std::mt19937 rng(1234);
  const struct {
    uint32_t rate, channels;
  } layouts[] = {{44100, 2}, {22050, 1}, {8000, 2}, {0, 1}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.rate);
    DecoderPtr d = open(layout.rate, layout.channels);
    for (int i = 0; i < 60; ++i) {
      std::vector<uint8_t> packet(rng() % 3000);
      for (uint8_t& b : packet) b = static_cast<uint8_t>(rng());
      const uint32_t decodedBytes = rng() % 40000;
      if (packet.size() >= 4) std::memcpy(packet.data(), &decodedBytes, 4);
      Collected c;
      decodeAudioPacketTo(d.get(), packet.data(), packet.size(), collect, &c);
      if (packet.size() >= 4) {
        EXPECT_EQ(c.bytes.size(), decodedBytes);
      }
    }
  }
}

}  // namespace
}  // namespace vexa
