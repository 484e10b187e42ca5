/*
 * Computes the window rectangle and the video offset from launch settings and buffer geometry, and
 * the centred, aspect-kept picture for an area. placeWindow writes resolved centre positions back
 * into the settings, then chooses a screen-covering or a positioned window and grows it for the
 * statistics strip. fitPicture compares aspects with 64-bit products.
 */
#include "player/placement.h"

#include <algorithm>

namespace vexa {

Placement placeWindow(LaunchSettings& s, const BufferGeometry& b,
                      const std::function<void(int32_t*, int32_t*)>& adjust, int32_t statsWidth,
                      int32_t statsHeight, bool fullScreenMode) {
  const int32_t screenW = static_cast<int32_t>(s.screenWidth), screenH = static_cast<int32_t>(s.screenHeight);
  if (s.posX == kCentrePosition)
    s.posX = b.windowWidth > screenW ? -b.clientOffsetX : ((screenW - b.windowWidth) / 2) & ~3;
  if (s.posY == kCentrePosition) s.posY = b.windowHeight > screenH ? -b.clientOffsetY : (screenH - b.windowHeight) / 2;

  Placement p;
  if (s.blackBackground || fullScreenMode) {
    if (adjust) adjust(&s.posX, &s.posY);
    p.left = -b.clientOffsetX;
    p.top = -b.clientOffsetY;
    p.width = screenW + b.borderWidth;
    p.height = screenH + b.borderHeight;
    p.videoX = s.posX;
    p.videoY = s.posY;
  } else {
    p.left = s.posX;
    p.top = s.posY;
    p.width = b.windowWidth;
    p.height = b.windowHeight;
  }

  if (statsHeight > 0) {
    const int32_t strip = statsWidth + 8;
    p.statsTop = p.videoY;
    if (p.width < strip) {
      p.videoX += ((strip - p.width) / 2) & ~3;
      p.width = strip;
    }
    p.statsRight = p.width;
    p.statsBottom = p.statsTop + statsHeight;
    p.height += statsHeight;
    p.videoY += statsHeight;
  }
  return p;
}

FittedPicture fitPicture(int32_t areaWidth, int32_t areaHeight, uint32_t naturalWidth, uint32_t naturalHeight,
                         bool enlarge) {
  FittedPicture f;
  const int64_t areaW = std::max<int32_t>(areaWidth, 1), areaH = std::max<int32_t>(areaHeight, 1);
  const int64_t w = std::max<uint32_t>(naturalWidth, 1), h = std::max<uint32_t>(naturalHeight, 1);
  if (!enlarge && w <= areaW && h <= areaH) {
    f.width = int32_t(w);
    f.height = int32_t(h);
  } else if (areaW * h <= areaH * w) {  // the width decides
    f.width = int32_t(areaW);
    f.height = int32_t(std::max<int64_t>(1, (areaW * h + w / 2) / w));
  } else {
    f.height = int32_t(areaH);
    f.width = int32_t(std::max<int64_t>(1, (areaH * w + h / 2) / h));
  }
  f.x = int32_t((areaW - f.width) / 2);
  f.y = int32_t((areaH - f.height) / 2);
  return f;
}

}  // namespace vexa
