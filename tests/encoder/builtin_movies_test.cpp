// The demo movie the encoder makes for `make run` (the player's built-in
// logo is checked with the player's tests).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "movie_reader.h"

namespace vexa {
namespace {

TEST(BuiltinMovies, TheDemoMovieIsBuiltWithSound) {
  std::ifstream in(std::string(VEXA_BINARY_DIR) + "/demo.vxa", std::ios::binary);
  if (!in) GTEST_SKIP() << "demo.vxa is not built";
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  test::DecodedMovie m = test::decodeMovie(image);
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.width, 320u);
  EXPECT_EQ(m.height, 240u);
  EXPECT_EQ(m.frameCount, 200u);
  ASSERT_EQ(m.trackFormats.size(), 1u);
  EXPECT_EQ(m.audio.size(), 44100u * 2 * 8);  // 8 seconds of stereo
}

}  // namespace
}  // namespace vexa
