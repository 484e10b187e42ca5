// Text the player draws in its window: the statistics strip of /Q (yellow
// on black, centred in the strip) and markers over the picture ("Paused").
// On the texture styles it draws with their renderer just before a present
// (the display buffer's present hook), otherwise into the window surface.
#pragma once
#include <SDL.h>

#include <string>

#include "player/owners.h"

namespace vexa {

// Where to draw: the renderer (drawn, not presented) or, without one, the
// window's surface (drawn and updated).
struct DrawTarget {
  SDL_Renderer* renderer = nullptr;
  SDL_Window* window = nullptr;
};

class ScreenText {
 public:
  // Opens the fonts; without them nothing is drawn and sizes are 0.
  ScreenText();

  // Height and width of the statistics sample text (0, 0 without a font).
  SDL_Point statsSampleSize() const;

  void drawStrip(const DrawTarget& target, const SDL_Rect& strip, const std::string& text);
  // A small box with the text near the picture's top-left corner.
  void drawMarker(const DrawTarget& target, const SDL_Rect& picture, const char* text);

 private:
  void draw(const DrawTarget& target, const SDL_Rect& box, SDL_Color boxColour, SDL_Surface* text,
            SDL_Point at);

  TtfSession ttf_;
  FontPtr statsFont_;
  FontPtr markerFont_;
};

}  // namespace vexa
