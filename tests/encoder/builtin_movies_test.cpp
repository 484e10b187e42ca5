// The movies the encoder makes for the project: the player's built-in logo
// (embedded as data) and the demo movie for `make run`.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "encoder/logo_movie.h"
#include "movie_reader.h"

namespace vexa {
namespace {

TEST(BuiltinMovies, TheLogoIsAOneFrameMovieOfTheLogoSize) {
  std::vector<uint8_t> image(kLogoMovie, kLogoMovie + kLogoMovieSize);
  test::DecodedMovie m = test::decodeMovie(image);
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.revision, 'i');
  EXPECT_EQ(m.width, 224u);
  EXPECT_EQ(m.height, 252u);
  EXPECT_EQ(m.frameCount, 1u);
  EXPECT_TRUE(m.trackFormats.empty());
  // No tracks: the packet follows the two index words, and frame 1 is a key frame.
  EXPECT_EQ(m.index[0], 52u | 1u);
  EXPECT_EQ(m.index[1], kLogoMovieSize);
  // Not a blank picture: the disc's amber and the background's blue differ.
  const std::vector<uint8_t>& f = m.frames[0];
  EXPECT_GT(f[96 * m.planeWidth + 80], f[10 * m.planeWidth + 10] + 60);
}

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
