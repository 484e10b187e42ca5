// Sound through the library's own audio decoder: the decoded PCM must line
// up with the source sample for sample and stay above an SNR floor, and the
// packets must keep the sound in step with the pictures.
#include <gtest/gtest.h>

#include <cmath>

#include "encoder/audio_encoder.h"
#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "movie_reader.h"

namespace vexa {
namespace {

double snrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, size_t count) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < count; ++i) {
    signal += double(source[i]) * source[i];
    double d = double(source[i]) - decoded[i];
    noise += d * d;
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

struct AudioCase {
  uint32_t rate, channels;
  int quality;
  double floorDb;
};

class AudioRoundTrip : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioRoundTrip, DecodesAboveTheSnrFloorAndInStep) {
  const AudioCase& c = GetParam();
  const uint32_t frames = 45;  // 1.5 s at 30 fps
  WavAudio melody = syntheticMelody(c.rate, c.channels, 2.0);
  MovieEncodeOptions o;
  o.quality = 30;
  o.audioQuality = c.quality;
  o.trackId = 7;
  MovieEncoder e(32, 32, 30, 1, o);
  e.setAudio(melody);
  for (uint32_t f = 0; f < frames; ++f) e.addFrame(syntheticFrame(32, 32, f));
  test::DecodedMovie m = test::decodeMovie(e.finish());
  ASSERT_EQ(m.error, "");
  ASSERT_EQ(m.trackFormats.size(), 1u);
  EXPECT_EQ(m.trackIds[0], 7u);
  EXPECT_EQ(m.trackFormats[0], c.rate | 0xC0000000u | (c.channels == 2 ? 0x20000000u : 0));
  // The sound is cut where the pictures end: 1.5 s exactly.
  const size_t expected = size_t(c.rate) * 3 / 2 * c.channels;
  ASSERT_EQ(m.audio.size(), expected);
  EXPECT_GT(snrDb(melody.samples, m.audio, expected), c.floorDb);
  // The first packet holds at least half a second ahead of frame 1 and fits
  // the ring; afterwards the delivered sound never falls behind the frame
  // times.
  EXPECT_GE(m.decodedBytes[0], c.rate * c.channels);  // 2 bytes per sample, half a second
  EXPECT_GE(m.trackBufferSizes[0], m.decodedBytes[0]);
  uint64_t delivered = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    delivered += m.decodedBytes[f];
    uint64_t due = std::min<uint64_t>(expected * 2, uint64_t(f + 1) * c.rate / 30 * c.channels * 2);
    EXPECT_GE(delivered, due) << "frame " << f + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, AudioRoundTrip,
                         ::testing::Values(AudioCase{44100, 2, 80, 30.0}, AudioCase{44100, 1, 100, 40.0},
                                           AudioCase{22050, 1, 80, 30.0}, AudioCase{8000, 1, 60, 20.0},
                                           AudioCase{48000, 2, 50, 20.0}));

TEST(AudioEncoder, ForwardTransformMatchesTheDefinition) {
  const uint32_t n = 512;
  ForwardRealDft dft(n);
  std::vector<double> x(n), a(n);
  for (uint32_t t = 0; t < n; ++t) x[t] = std::sin(t * 0.37) * 100 + (t % 7) * 3;
  dft.run(x.data(), a.data());
  for (uint32_t k : {0u, 1u, 5u, 100u, 255u}) {
    double r = 0, i = 0;
    for (uint32_t t = 0; t < n; ++t) {
      r += x[t] * std::cos(2 * M_PI * k * t / n);
      i += x[t] * std::sin(2 * M_PI * k * t / n);
    }
    if (k == 0) {
      EXPECT_NEAR(a[0], r, 1e-6);
    } else {
      EXPECT_NEAR(a[2 * k], r, 1e-6) << k;
      EXPECT_NEAR(a[2 * k + 1], i, 1e-6) << k;
    }
  }
  double nyquist = 0;
  for (uint32_t t = 0; t < n; ++t) nyquist += x[t] * ((t & 1) ? -1 : 1);
  EXPECT_NEAR(a[1], nyquist, 1e-6);
}

TEST(AudioEncoder, LowerQualityTakesFewerBytes) {
  WavAudio melody = syntheticMelody(44100, 2, 1.0);
  size_t last = SIZE_MAX;
  for (int q : {100, 70, 40, 0}) {
    EncodedAudioTrack t = encodeAudioTrack(melody.samples, 44100, 2, 1, 1, 1, q);
    EXPECT_LT(t.packets[0].size(), last) << "quality " << q;
    last = t.packets[0].size();
  }
}

}  // namespace
}  // namespace vexa
