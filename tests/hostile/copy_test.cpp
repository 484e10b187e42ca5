// CopyToBuffer stays inside a destination of exactly the size the caller
// contract asks for, in the corner cases the fuzz target found.
#include <gtest/gtest.h>

#include <vector>

#include "vexa/vexa.h"
#include "movie/movie.h"
#include "support/movie_writer.h"
#include "vexa/surface.h"

namespace vexa::test {
namespace {

TEST(CopyBounds, PackedLayoutsAtAnOddXWithChangedBlocksAndDoubledLines) {
  // A 20x20 frame copied with doubled lines at x = 1: the right strip of
  // the changed-block driver wrote one pair past each row.
  TestMovie m;
  m.width = 20;
  m.height = 20;
  m.frames.push_back({true, {}, {}});
  const Bytes image = buildMovie(m);
  for (uint32_t code : {uint32_t(kYuy2), uint32_t(kUyvy)}) {
    for (uint32_t x : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "code " << code << " x " << x);
      Movie* movie = openMovie(image.data(), flags::fromMemory | flags::noReadThread |
                                                 (kCopyDoubleLines << flags::copyModeShift));
      ASSERT_NE(movie, nullptr) << getLastError();
      ASSERT_EQ(movie->height, 40u);
      // Some blocks changed, some not, so the changed-block driver runs.
      movie->changedBlockMap[0] = 1;
      movie->changedBlockMap[1] = 0;
      const uint32_t pitch = ((x + 20) * 2 + 3) / 4 * 4;
      const uint32_t rows = 40;
      std::vector<uint8_t> buffer(pitch * rows + 64, 0xA5);
      CopyToBuffer(movie, buffer.data(), int32_t(pitch), rows, x, 0, code);
      for (size_t i = pitch * rows; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
      closeMovie(movie);
    }
  }
}

}  // namespace
}  // namespace vexa::test
