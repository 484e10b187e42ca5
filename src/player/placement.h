// Where the player window goes and where the video sits inside it: centred
// or at /X /Y, covering the screen with /R, widened and lowered for the
// statistics strip with /Q.
#pragma once
#include <cstdint>
#include <functional>

#include "player/launch_settings.h"

namespace vexa {

// What the display buffer reports about the window it needs.
struct BufferGeometry {
  int32_t windowWidth = 0, windowHeight = 0;    // border + shown size
  int32_t clientOffsetX = 0, clientOffsetY = 0;  // client area inside the window
  int32_t borderWidth = 0, borderHeight = 0;
};

struct Placement {
  int32_t left = 0, top = 0, width = 0, height = 0;  // the window (frame included)
  int32_t videoX = 0, videoY = 0;                    // the video inside the client area
  int32_t statsLeft = 0, statsTop = 0, statsRight = 0, statsBottom = 0;
};

// Resolves posX/posY (kCentrePosition = centre) into settings, as later
// movies of the list keep them.  adjust lets the display buffer move a
// requested video position (for alignment); statsWidth/Height is the size of
// the sample statistics text, 0 without /Q.  The window covers the screen
// with /R and when a display-mode change (/D) made it full screen; the
// video then sits at the position inside it.
Placement placeWindow(LaunchSettings& settings, const BufferGeometry& buffer,
                      const std::function<void(int32_t*, int32_t*)>& adjust, int32_t statsWidth,
                      int32_t statsHeight, bool fullScreenMode = false);

// The largest picture of the aspect of natural width x height that fits in
// an area (at least 1 x 1), centred in it; with enlarge false it grows no
// larger than its natural size.
struct FittedPicture {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
FittedPicture fitPicture(int32_t areaWidth, int32_t areaHeight, uint32_t naturalWidth, uint32_t naturalHeight,
                         bool enlarge);

}  // namespace vexa
