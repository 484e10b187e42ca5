#include "platform/message_box.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexa {

namespace {

void writeToStandardError(const std::string& title, const std::string& text) {
  std::string out = title;
  bool multiLine = text.find('\n') != std::string::npos && text.find('\n') + 1 < text.size();
  out += multiLine ? "\n" : ": ";
  out += text;
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

Uint32 sdlIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::error: return SDL_MESSAGEBOX_ERROR;
    case MessageIcon::question: return SDL_MESSAGEBOX_WARNING;  // SDL has no question icon
    case MessageIcon::information: break;
  }
  return SDL_MESSAGEBOX_INFORMATION;
}

// Set while a dialog is up.  SDL shows an X11 dialog from a child process
// it forks; that child must not outlive the player.
std::atomic<bool> gDialogOpen{false};

void dialogChildDiesWithParent() {
  if (gDialogOpen.load()) prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// SDL turns Ctrl+C and SIGTERM into a quit event, which nobody reads while
// a dialog runs its own loop: for that time they end the process as they
// would any other program, and the dialog with it.
class DefaultSignalsWhileOpen {
 public:
  DefaultSignalsWhileOpen() {
    static const bool registered = pthread_atfork(nullptr, nullptr, dialogChildDiesWithParent) == 0;
    (void)registered;
    gDialogOpen.store(true);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGINT, &plain, &interrupt_);
    sigaction(SIGTERM, &plain, &terminate_);
  }
  ~DefaultSignalsWhileOpen() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGTERM, &terminate_, nullptr);
    gDialogOpen.store(false);
  }
  DefaultSignalsWhileOpen(const DefaultSignalsWhileOpen&) = delete;
  DefaultSignalsWhileOpen& operator=(const DefaultSignalsWhileOpen&) = delete;

 private:
  struct sigaction interrupt_ {}, terminate_ {};
};

// A dialog is centred over its owner; an owner that is not on the screen
// yet has no place to centre over, so the dialog goes to the screen's
// centre instead.
SDL_Window* shownOwner(SDL_Window* owner) {
  if (!owner) return nullptr;
  const Uint32 f = SDL_GetWindowFlags(owner);
  return (f & SDL_WINDOW_SHOWN) && !(f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) ? owner : nullptr;
}

}  // namespace

bool dialogsAvailable() {
  const char* mode = std::getenv("VEXA_DIALOGS");
  if (mode && !std::strcmp(mode, "stderr")) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "offscreen"))) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && x11[0]) || (wayland && wayland[0]);
}

void showMessageBox(const std::string& title, const std::string& text, MessageIcon icon, SDL_Window* owner) {
  writeToStandardError(title, text);
  if (!dialogsAvailable()) return;
  DefaultSignalsWhileOpen signals;
  SDL_ShowSimpleMessageBox(sdlIcon(icon), title.c_str(), text.c_str(), shownOwner(owner));
}

bool askYesNo(const std::string& title, const std::string& text, SDL_Window* owner) {
  writeToStandardError(title, text);
  if (!dialogsAvailable()) {
    std::fputs("(no dialog available: answered No)\n", stderr);
    return false;
  }
  // No is the default: Enter or Esc on a box that came up unasked must not
  // start anything.
  const SDL_MessageBoxButtonData buttons[] = {
      {0, 1, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
  };
  SDL_MessageBoxData data{};
  data.flags = sdlIcon(MessageIcon::question) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = shownOwner(owner);
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = 2;
  data.buttons = buttons;
  int pressed = 0;
  DefaultSignalsWhileOpen signals;
  if (SDL_ShowMessageBox(&data, &pressed) < 0) return false;
  return pressed == 1;
}

}  // namespace vexa
