#include "player/placement.h"

namespace vexa {

Placement placeWindow(LaunchSettings& s, const BufferGeometry& b,
                      const std::function<void(int32_t*, int32_t*)>& adjust, int32_t statsWidth,
                      int32_t statsHeight) {
  const int32_t screenW = static_cast<int32_t>(s.screenWidth), screenH = static_cast<int32_t>(s.screenHeight);
  if (s.posX == kCentrePosition)
    s.posX = b.windowWidth > screenW ? -b.clientOffsetX : ((screenW - b.windowWidth) / 2) & ~3;
  if (s.posY == kCentrePosition) s.posY = b.windowHeight > screenH ? -b.clientOffsetY : (screenH - b.windowHeight) / 2;

  Placement p;
  if (s.blackBackground) {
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

}  // namespace vexa
