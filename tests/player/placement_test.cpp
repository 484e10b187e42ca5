#include "player/placement.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

LaunchSettings screen(uint32_t w, uint32_t h) {
  LaunchSettings s;
  s.screenWidth = w;
  s.screenHeight = h;
  return s;
}

BufferGeometry framed(int32_t clientW, int32_t clientH) {
  BufferGeometry b;
  b.clientOffsetX = 4;
  b.clientOffsetY = 24;
  b.borderWidth = 8;
  b.borderHeight = 28;
  b.windowWidth = clientW + b.borderWidth;
  b.windowHeight = clientH + b.borderHeight;
  return b;
}

TEST(Placement, CentredWindowRoundsTheLeftEdgeToFourPixels) {
  LaunchSettings s = screen(1024, 768);
  Placement p = placeWindow(s, framed(322, 240), nullptr, 0, 0);
  EXPECT_EQ(s.posX, 344);  // (1024 - 330) / 2 = 347, down to a multiple of 4
  EXPECT_EQ(s.posY, 250);  // (768 - 268) / 2, not rounded
  EXPECT_EQ(p.left, 344);
  EXPECT_EQ(p.top, 250);
  EXPECT_EQ(p.width, 330);
  EXPECT_EQ(p.height, 268);
  EXPECT_EQ(p.videoX, 0);
  EXPECT_EQ(p.videoY, 0);
}

TEST(Placement, WindowLargerThanTheScreenPutsItsClientAtTheEdge) {
  LaunchSettings s = screen(640, 480);
  Placement p = placeWindow(s, framed(800, 600), nullptr, 0, 0);
  EXPECT_EQ(p.left, -4);
  EXPECT_EQ(p.top, -24);
}

TEST(Placement, PositionMovesTheWindowOrTheVideoOnBlack) {
  LaunchSettings s = screen(1024, 768);
  s.posX = 10;
  s.posY = 20;
  Placement p = placeWindow(s, framed(320, 240), nullptr, 0, 0);
  EXPECT_EQ(p.left, 10);
  EXPECT_EQ(p.top, 20);
  EXPECT_EQ(p.videoX, 0);

  s = screen(1024, 768);
  s.blackBackground = true;
  s.posX = 10;
  s.posY = 20;
  int adjusted = 0;
  p = placeWindow(
      s, framed(320, 240),
      [&](int32_t* x, int32_t* y) {
        ++adjusted;
        *x &= ~3;  // e.g. an alignment the buffer needs
        (void)y;
      },
      0, 0);
  EXPECT_EQ(adjusted, 1);
  EXPECT_EQ(p.left, -4);
  EXPECT_EQ(p.top, -24);
  EXPECT_EQ(p.width, 1024 + 8);
  EXPECT_EQ(p.height, 768 + 28);
  EXPECT_EQ(p.videoX, 8);
  EXPECT_EQ(p.videoY, 20);
}

// After a display-mode change the full-screen window covers the screen as
// with /R, and the centred picture sits inside it.
TEST(Placement, FullScreenModeCoversTheScreenWithThePictureCentred) {
  LaunchSettings s = screen(640, 480);
  BufferGeometry unframed;  // full screen has no frame
  unframed.windowWidth = 320;
  unframed.windowHeight = 240;
  Placement p = placeWindow(s, unframed, nullptr, 0, 0, true);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  EXPECT_EQ(p.videoX, 160);
  EXPECT_EQ(p.videoY, 120);
}

TEST(Placement, FittedPictureKeepsItsShape) {
  struct Case {
    int32_t areaW, areaH;
    uint32_t w, h;
    bool enlarge;
    FittedPicture expected;
  } cases[] = {
      {1280, 1024, 64, 48, true, {0, 32, 1280, 960}},      // the width decides
      {1280, 720, 640, 480, true, {160, 0, 960, 720}},     // the height decides
      {1280, 1024, 224, 252, false, {528, 386, 224, 252}}, // not enlarged: centred as it is
      {200, 100, 224, 252, false, {55, 0, 89, 100}},       // but shrunk to fit
      {333, 250, 4, 3, true, {0, 0, 333, 250}},            // 249.75 rounds to 250
      {0, -5, 64, 48, true, {0, 0, 1, 1}},                 // an empty area: one pixel
  };
  for (const Case& c : cases) {
    FittedPicture f = fitPicture(c.areaW, c.areaH, c.w, c.h, c.enlarge);
    EXPECT_EQ(f.x, c.expected.x) << c.areaW << "x" << c.areaH << " " << c.w << "x" << c.h;
    EXPECT_EQ(f.y, c.expected.y) << c.areaW << "x" << c.areaH << " " << c.w << "x" << c.h;
    EXPECT_EQ(f.width, c.expected.width) << c.areaW << "x" << c.areaH << " " << c.w << "x" << c.h;
    EXPECT_EQ(f.height, c.expected.height) << c.areaW << "x" << c.areaH << " " << c.w << "x" << c.h;
  }
}

TEST(Placement, StatisticsStripWidensAndLowers) {
  LaunchSettings s = screen(1024, 768);
  s.posX = 0;
  s.posY = 0;
  // A narrow movie: the window takes the strip width, the video is centred.
  Placement p = placeWindow(s, framed(64, 48), nullptr, 600, 16);
  EXPECT_EQ(p.width, 608);
  EXPECT_EQ(p.videoX, 268);  // (608 - 72) / 2 = 268
  EXPECT_EQ(p.videoY, 16);
  EXPECT_EQ(p.height, 48 + 28 + 16);
  EXPECT_EQ(p.statsTop, 0);
  EXPECT_EQ(p.statsBottom, 16);
  EXPECT_EQ(p.statsRight, 608);

  // A wide movie keeps its width.
  p = placeWindow(s, framed(800, 600), nullptr, 600, 16);
  EXPECT_EQ(p.width, 808);
  EXPECT_EQ(p.videoX, 0);
  EXPECT_EQ(p.statsRight, 808);
}

}  // namespace
}  // namespace vexa
