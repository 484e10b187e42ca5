// Damaged movies: whatever the bytes, open either fails with a text or gives
// a movie that plays (or stops with a read error) without touching memory it
// does not own.  Most useful under the address sanitizer.
#include <gtest/gtest.h>

#include <random>

#include "movie/container.h"
#include "movies.h"
#include "support/video_builder.h"

namespace vexa::test {
namespace {

Bytes sampleMovie() {
  TestMovie shape;
  shape.width = 40;
  shape.height = 24;
  shape.frameRateNum = 30;
  shape.videoFlags = videoflags::hasAlpha;
  shape.tracks = {{4096, 0xE000AC44, 0}, {2048, 0x80001F40, 3}};
  for (uint32_t f = 0; f < 6; ++f) {
    FramePlan frame;
    auto plane = [&](uint32_t w, uint32_t h, uint8_t value) {
      PlanePlan p(w, h);
      for (BlockPlan& b : p.blocks) b = f % 2 ? BlockPlan::motion(0, 0) : BlockPlan::fill(value);
      return p;
    };
    frame.alpha = plane(40, 24, 200);
    frame.luma = plane(40, 24, uint8_t(30 * f));
    frame.first = plane(16, 16, 90);
    frame.second = plane(16, 16, 160);
    shape.frames.push_back({f == 0, {audioPacket(64, countingBytes(12)), {}}, buildVideoData(frame)});
  }
  return buildMovie(shape);
}

void playThrough(Movie* m) {
  for (int f = 0; f < 14; ++f) {
    shouldWait(m);
    if (decodeFrame(m) != 0) {
      EXPECT_EQ(shouldWait(m), 0u);
      break;
    }
    nextFrame(m);
  }
  RuntimeStats stats;
  getRuntimeStats(m, &stats, 0);
  MovieSummary summary;
  getSummary(m, &summary);
}

TEST(DamagedMovies, OpenFailsCleanlyOrPlaysSafely) {
  const Bytes original = sampleMovie();
  std::mt19937 random(20261216);
  int opened = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes bytes = original;
    const int damage = 1 + int(random() % 4);
    for (int d = 0; d < damage && !bytes.empty(); ++d) {
      // Words are changed only while the tables are still there.
      switch (bytes.size() >= 120 ? random() % 4 : 2 + random() % 2) {
        case 0:  // a header or table word
          putWord(bytes, 4 * uint32_t(random() % 30), uint32_t(random()));
          break;
        case 1:  // a small change to a header or table word
          putWord(bytes, 4 * uint32_t(random() % 30),
                  getWord(bytes, 4 * uint32_t(random() % 30)) + uint32_t(random() % 64) - 32);
          break;
        case 2:  // any byte
          bytes[random() % bytes.size()] = uint8_t(random());
          break;
        default:  // cut short
          bytes.resize(random() % bytes.size());
          break;
      }
    }
    if (bytes.size() < 4) continue;
    const bool fromMemory = round % 3 == 0;
    Movie* m = nullptr;
    std::unique_ptr<TempFile> file;
    if (fromMemory) {
      // A memory image is taken as whole: only its header and index can lie.
      if (bytes.size() != original.size()) continue;
      m = openMovie(bytes.data(), flags::fromMemory | flags::decodeAlpha);
    } else {
      file = std::make_unique<TempFile>(bytes);
      m = openMovie(file->path().c_str(), flags::decodeAlpha | (round % 2 ? flags::noReadThread : 0));
    }
    if (!m) {
      EXPECT_STRNE(getLastError(), "");
      ++refused;
      continue;
    }
    ++opened;
    playThrough(m);
    closeMovie(m);
  }
  EXPECT_GT(opened, 20);
  EXPECT_GT(refused, 20);
}

}  // namespace
}  // namespace vexa::test
