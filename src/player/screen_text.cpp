/*
 * Draws text over the playback window: a statistics strip in yellow on black and a small marker
 * box over the picture. The constructor opens both fonts only when the TTF session has started.
 * Every drawing call returns without drawing when its font or rendered text is missing. drawStrip
 * and drawMarker render shaded text, work out the box and the text position, and pass both to
 * draw, which uses the renderer when there is one and otherwise the window surface. The callers
 * free the rendered surface afterwards.
 */
#include "player/screen_text.h"

#include "player/stats_line.h"

namespace vexa {

namespace {

constexpr int kStatsFontPoints = 12;
constexpr int kMarkerFontPoints = 16;
constexpr int kMarkerInset = 10;   // from the picture's corner
constexpr int kMarkerPadding = 6;  // around the text
constexpr SDL_Color kYellow{255, 255, 0, 255};
constexpr SDL_Color kBlack{0, 0, 0, 255};
constexpr SDL_Color kWhite{255, 255, 255, 255};
constexpr SDL_Color kMarkerBox{40, 40, 40, 255};

}  // namespace

ScreenText::ScreenText() {
  // Without a started session both fonts stay null, so statsSampleSize reports 0 by 0 and both
  // drawing methods return early.
  if (!ttf_.started()) return;
  statsFont_.reset(TTF_OpenFont(VEXA_FONT_PATH, kStatsFontPoints));
  markerFont_.reset(TTF_OpenFont(VEXA_FONT_PATH, kMarkerFontPoints));
}

SDL_Point ScreenText::statsSampleSize() const {
  SDL_Point size{0, 0};
  if (statsFont_) TTF_SizeUTF8(statsFont_.get(), kStatsSampleText, &size.x, &size.y);
  return size;
}

void ScreenText::draw(const DrawTarget& target, const SDL_Rect& box, SDL_Color boxColour, SDL_Surface* text,
                      SDL_Point at) {
  SDL_Rect place{at.x, at.y, text->w, text->h};
  if (target.renderer) {
    SDL_Texture* texture = SDL_CreateTextureFromSurface(target.renderer, text);
    // If the texture cannot be made, nothing is drawn, not even the box.
    if (!texture) return;
    SDL_SetRenderDrawColor(target.renderer, boxColour.r, boxColour.g, boxColour.b, 255);
    SDL_RenderFillRect(target.renderer, &box);
    SDL_RenderCopy(target.renderer, texture, nullptr, &place);
    SDL_DestroyTexture(texture);
  } else if (SDL_Surface* surface = target.window ? SDL_GetWindowSurface(target.window) : nullptr) {
    SDL_FillRect(surface, &box, SDL_MapRGB(surface->format, boxColour.r, boxColour.g, boxColour.b));
    SDL_BlitSurface(text, nullptr, surface, &place);
    // Only the box area is pushed to the window, clipped to the surface so the update rectangle
    // stays inside it; a box wholly off the surface triggers no update.
    SDL_Rect shown = box;
    SDL_Rect whole{0, 0, surface->w, surface->h};
    if (SDL_IntersectRect(&shown, &whole, &shown)) SDL_UpdateWindowSurfaceRects(target.window, &shown, 1);
  }
}

void ScreenText::drawStrip(const DrawTarget& target, const SDL_Rect& strip, const std::string& text) {
  if (!statsFont_ || text.empty() || strip.w <= 0 || strip.h <= 0) return;
  SDL_Surface* rendered = TTF_RenderUTF8_Shaded(statsFont_.get(), text.c_str(), kYellow, kBlack);
  if (!rendered) return;
  // The text is centred across the strip but sits at its top; for example, a strip at x 0 that is
  // 800 wide with text 600 wide puts the text at x 100.
  draw(target, strip, kBlack, rendered, SDL_Point{strip.x + strip.w / 2 - rendered->w / 2, strip.y});
  SDL_FreeSurface(rendered);
}

void ScreenText::drawMarker(const DrawTarget& target, const SDL_Rect& picture, const char* text) {
  if (!markerFont_) return;
  SDL_Surface* rendered = TTF_RenderUTF8_Shaded(markerFont_.get(), text, kWhite, kMarkerBox);
  if (!rendered) return;
  // With text 60 by 20, the box is 72 by 32 at the picture's corner plus 10, and the text starts
  // at the corner plus 16.
  SDL_Rect box{picture.x + kMarkerInset, picture.y + kMarkerInset, rendered->w + 2 * kMarkerPadding,
               rendered->h + 2 * kMarkerPadding};
  draw(target, box, kMarkerBox, rendered, SDL_Point{box.x + kMarkerPadding, box.y + kMarkerPadding});
  SDL_FreeSurface(rendered);
}

}  // namespace vexa
