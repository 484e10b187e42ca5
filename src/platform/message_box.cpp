#include "platform/message_box.h"

#include <SDL.h>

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
  SDL_ShowSimpleMessageBox(sdlIcon(icon), title.c_str(), text.c_str(), owner);
}

bool askYesNo(const std::string& title, const std::string& text, SDL_Window* owner) {
  writeToStandardError(title, text);
  if (!dialogsAvailable()) {
    std::fputs("(no dialog available: answered No)\n", stderr);
    return false;
  }
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
  };
  SDL_MessageBoxData data{};
  data.flags = sdlIcon(MessageIcon::question);
  data.window = owner;
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = 2;
  data.buttons = buttons;
  int pressed = 0;
  if (SDL_ShowMessageBox(&data, &pressed) < 0) return false;
  return pressed == 1;
}

}  // namespace vexa
