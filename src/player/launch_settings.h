// The player's launch settings: everything the switches of the argument text
// decide before the first movie opens.
#pragma once
#include <cstdint>

#include "display/display_buffer.h"  // displayopen:: bits of displayFlags
#include "vexa/flags.h"

namespace vexa {

// Sentinel for posX/posY: centre the window (or the video) on the screen.
constexpr int32_t kCentrePosition = -3000;

struct LaunchSettings {
  int32_t fileLoops = 1;
  int32_t listLoops = 1;
  int64_t parentWindow = 0;
  int32_t frameRateNum = -1;
  int32_t frameRateDen = -1;
  uint32_t soundTrack = 0;
  uint32_t readSpeed = 0;
  int32_t ioBufferSize = -1;
  uint32_t controlMask = 0;
  bool alwaysOnTop = false;
  uint32_t windowStyle = 0;  // 0 normal, 1 no caption, 2 nothing
  bool useWaveOut = false;
  bool showSummary = false;
  bool showStats = false;
  bool keepPlayingUnfocused = false;
  bool blackBackground = false;
  bool hideCursor = false;
  OpenFlags openFlags = 0;
  uint32_t displayFlags = 0;
  int32_t posX = kCentrePosition;
  int32_t posY = kCentrePosition;
  int32_t stretchWidthNum = 0, stretchWidthDen = 0;
  int32_t stretchHeightNum = 0, stretchHeightDen = 0;
  uint32_t screenWidth = 0, screenHeight = 0;
  // /D: the full-screen mode to set (0 when the display mode stays).
  uint32_t displayModeWidth = 0, displayModeHeight = 0, displayModeDepth = 0;
};

// controlMask bits (/U).
namespace controls {
constexpr uint32_t noPause = 1;
constexpr uint32_t noSkip = 2;
constexpr uint32_t noQuit = 4;
}  // namespace controls

}  // namespace vexa
