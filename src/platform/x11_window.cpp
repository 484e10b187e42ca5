#include "platform/x11_window.h"

#include <SDL.h>

#ifdef VEXA_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace vexa {

#ifdef VEXA_HAVE_X11

namespace {

// The X display and window behind an SDL window, when it is an X11 one.
bool x11Window(SDL_Window* window, Display** display, Window* xwindow) {
  if (!window) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display != nullptr;
}

// A window manager that follows the desktop conventions names its check
// window on the root window.
bool windowManagerRuns(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return found;
}

}  // namespace

void learnWindowFrame(SDL_Window* window, uint32_t timeoutMs) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!x11Window(window, &display, &xwindow) || !windowManagerRuns(display)) return;
  Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xwindow;
  event.xclient.message_type = request;
  event.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(display);
  // SDL reads the frame when the manager sets it on the window; a window
  // without a frame (borderless) gets zeros, which SDL also records.
  Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  const Uint32 start = SDL_GetTicks();
  while (SDL_GetTicks() - start < timeoutMs) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool known = XGetWindowProperty(display, xwindow, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                                          &count, &after, &data) == Success &&
                       type == XA_CARDINAL && count == 4;
    if (data) XFree(data);
    if (known) break;
    SDL_Delay(5);
  }
  SDL_PumpEvents();  // SDL takes the frame from the property change
}

uint32_t x11ScreenDepth(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!x11Window(window, &display, &xwindow)) return 0;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xwindow, &attributes) || !attributes.screen) return 0;
  return uint32_t(DefaultDepthOfScreen(attributes.screen));
}

void coverScreenWithoutWindowManager(SDL_Window* window, int x, int y, int width, int height) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!x11Window(window, &display, &xwindow) || windowManagerRuns(display)) return;
  XMoveResizeWindow(display, xwindow, x, y, unsigned(width), unsigned(height));
  XRaiseWindow(display, xwindow);
  XFlush(display);
}

#else

void learnWindowFrame(SDL_Window*, uint32_t) {}
uint32_t x11ScreenDepth(SDL_Window*) { return 0; }
void coverScreenWithoutWindowManager(SDL_Window*, int, int, int, int) {}

#endif

}  // namespace vexa
