// The test-key hook's text, the built-in logo and the window icon's
// shrinking.
#include <gtest/gtest.h>

#include <vector>

#include "movie/movie.h"
#include "player/logo.h"
#include "player/test_keys.h"
#include "player/window_icon.h"
#include "vexa/vexa.h"

namespace vexa {
namespace {

TEST(TestKeys, ParsesEntriesInOrderAndRefusesMalformedTexts) {
  std::vector<TestKey> keys =
      parseTestKeys("3:space,8:.,8:period,12:esc,0:enter,300ms:left,1300ms:right,0ms:up,5:down,7:f,9:m");
  ASSERT_EQ(keys.size(), 11u);
  const uint32_t counts[] = {3, 8, 8, 12, 0, 300, 1300, 0, 5, 7, 9};
  const bool timed[] = {false, false, false, false, false, true, true, true, false, false, false};
  const SDL_Keycode codes[] = {SDLK_SPACE, SDLK_PERIOD, SDLK_PERIOD, SDLK_ESCAPE, SDLK_RETURN, SDLK_LEFT,
                               SDLK_RIGHT, SDLK_UP,     SDLK_DOWN,   SDLK_f,      SDLK_m};
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].after, counts[i]) << i;
    EXPECT_EQ(keys[i].timed, timed[i]) << i;
    EXPECT_EQ(keys[i].key, codes[i]) << i;
  }
  for (const char* bad : {"3", ":esc", "3:", "3:quit", "x:esc", "-1:esc", "3:esc,", "3:esc,,4:esc", "3 :esc",
                          "ms:esc", "3s:esc", "3ms :esc", "3mss:esc", "-3ms:esc", "3MS:esc"})
    EXPECT_TRUE(parseTestKeys(bad).empty()) << bad;
  EXPECT_TRUE(parseTestKeys("").empty());
}

// Keys go out in list order: a timed key waits for the first frame shown and
// holds back the frame-counted keys after it.
TEST(TestKeys, PushesDueKeysInListOrder) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  std::vector<TestKey> keys = parseTestKeys("2:space,100ms:space,3:esc");
  ASSERT_EQ(keys.size(), 3u);
  auto pushedSoFar = [] {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  };
  size_t next = 0;
  pushDueTestKeys(keys, &next, 1, std::nullopt);
  EXPECT_EQ(next, 0u);
  pushDueTestKeys(keys, &next, 5, std::nullopt);  // the timed key is not due before a frame was shown
  EXPECT_EQ(next, 1u);
  pushDueTestKeys(keys, &next, 5, 99u);
  EXPECT_EQ(next, 1u);
  pushDueTestKeys(keys, &next, 5, 100u);
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(pushedSoFar(), 3);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// The logo is a complete one-frame movie of 224x252 without sound, opened
// from memory as the player opens it, and not a blank picture.
TEST(BuiltInLogo, IsAOneFramePictureOfTheLogoSize) {
  LogoImage logo = builtInLogo();
  ASSERT_GT(logo.size, 52u);
  Movie* movie = openMovie(logo.data, flags::fromMemory | flags::noReadThread);
  ASSERT_NE(movie, nullptr) << getLastError();
  EXPECT_EQ(movie->frameCount, 1u);
  EXPECT_EQ(movie->playingTrackCount, 0u);
  closeMovie(movie);
  LogoPicture picture = logoPicture();
  ASSERT_EQ(picture.width, 224u);
  ASSERT_EQ(picture.height, 252u);
  ASSERT_EQ(picture.bgrx.size(), 224u * 252u * 4u);
  // The disc's amber against the background's blue.
  const uint8_t* disc = &picture.bgrx[(96 * 224 + 80) * 4];
  const uint8_t* background = &picture.bgrx[(10 * 224 + 10) * 4];
  EXPECT_GT(disc[2], background[2] + 60);
  EXPECT_GT(background[0], disc[0]);
}

// A 4:1 picture, left half red and right half blue, on a padded pitch.
TEST(WindowIcon, AveragesAndKeepsTheShape) {
  const uint32_t w = 64, h = 16;
  const int32_t pitch = w * 4 + 12;
  std::vector<uint8_t> picture(size_t(pitch) * h, 0x77);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &picture[size_t(y) * pitch + x * 4];
      p[0] = x < w / 2 ? 0 : 255;    // blue
      p[1] = 0;                      // green
      p[2] = x < w / 2 ? 255 : 0;    // red
    }
  std::vector<uint32_t> icon = shrinkToIcon(picture.data(), w, h, pitch, 32);
  ASSERT_EQ(icon.size(), 32u * 32u);
  // 32 x 8 pixels of picture, rows 12 to 19; the rest transparent.
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      uint32_t pixel = icon[y * 32 + x];
      if (y < 12 || y >= 20)
        EXPECT_EQ(pixel, 0u) << x << "," << y;
      else
        EXPECT_EQ(pixel, x < 16 ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
    }

  // Averaging: a one-pixel checkerboard shrinks to its mean grey.
  std::vector<uint8_t> checker(8 * 8 * 4);
  for (int i = 0; i < 64; ++i)
    for (int c = 0; c < 3; ++c) checker[i * 4 + c] = ((i / 8 + i % 8) & 1) ? 200 : 100;
  std::vector<uint32_t> grey = shrinkToIcon(checker.data(), 8, 8, 32, 4);
  for (uint32_t pixel : grey) EXPECT_EQ(pixel, 0xFF969696u);
}

}  // namespace
}  // namespace vexa
