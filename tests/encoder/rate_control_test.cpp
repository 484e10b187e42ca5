// --bitrate: over a clip of ten seconds the whole movie (pictures and sound)
// lands within 10% of the asked rate.
#include <gtest/gtest.h>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic.h"
#include "movie_reader.h"

namespace vexa {
namespace {

TEST(RateControl, TenSecondsLandWithinTenPercentOfTheBitrate) {
  for (uint64_t bitrate : {150000ull, 300000ull}) {
    SCOPED_TRACE(bitrate);
    MovieEncodeOptions o;
    o.bitrate = bitrate;
    MovieEncoder e(160, 120, 30, 1, o);
    e.setAudio(syntheticMelody(22050, 1, 10.0));
    for (uint32_t f = 0; f < 300; ++f) e.addFrame(syntheticFrame(160, 120, f));
    std::vector<uint8_t> movie = e.finish();
    const double rate = movie.size() * 8.0 / 10.0;
    EXPECT_NEAR(rate / double(bitrate), 1.0, 0.10) << rate;
    test::DecodedMovie m = test::decodeMovie(movie);
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.frameCount, 300u);
  }
}

}  // namespace
}  // namespace vexa
