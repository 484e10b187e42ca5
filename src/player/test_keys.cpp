#include "player/test_keys.h"

#include <charconv>
#include <string>

namespace vexa {

namespace {

bool keyByName(std::string_view name, SDL_Keycode* key) {
  static const struct {
    const char* name;
    SDL_Keycode key;
  } kNames[] = {{"esc", SDLK_ESCAPE}, {"period", SDLK_PERIOD}, {".", SDLK_PERIOD},
                {"space", SDLK_SPACE}, {"enter", SDLK_RETURN}};
  for (const auto& entry : kNames)
    if (name == entry.name) {
      *key = entry.key;
      return true;
    }
  return false;
}

}  // namespace

std::vector<TestKey> parseTestKeys(std::string_view text) {
  std::vector<TestKey> keys;
  bool more = !text.empty();
  while (more) {
    size_t comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    more = comma != std::string_view::npos;
    text = more ? text.substr(comma + 1) : std::string_view();
    size_t colon = entry.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    TestKey key{};
    auto [end, error] = std::from_chars(entry.data(), entry.data() + colon, key.afterFrames);
    if (error != std::errc() || end != entry.data() + colon) return {};
    if (!keyByName(entry.substr(colon + 1), &key.key)) return {};
    keys.push_back(key);
  }
  return keys;
}

void pushDueTestKeys(const std::vector<TestKey>& keys, size_t* next, uint32_t framesDecoded) {
  while (*next < keys.size() && keys[*next].afterFrames <= framesDecoded) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = keys[*next].key;
    SDL_PushEvent(&event);
    ++*next;
  }
}

}  // namespace vexa
