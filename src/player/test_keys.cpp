/*
 * Turns a comma-separated list of "count:key" entries into scheduled test keys and then pushes SDL
 * key-down events for those that are due. A count that ends in "ms" is measured from when the
 * picture is first shown; otherwise it is compared with the number of frames decoded. The caller
 * keeps the next index between calls, so each key is pushed once and in list order.
 */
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
                {"space", SDLK_SPACE}, {"enter", SDLK_RETURN},
                {"left", SDLK_LEFT},   {"right", SDLK_RIGHT},   {"up", SDLK_UP},
                {"down", SDLK_DOWN},   {"f", SDLK_f},           {"m", SDLK_m}};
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
    // One malformed entry rejects the whole list, which then comes back empty. This includes the
    // empty entry that a trailing comma leaves.
    if (colon == std::string_view::npos || colon == 0) return {};
    TestKey key{};
    std::string_view count = entry.substr(0, colon);
    // "250ms:space" becomes a timed key after 250. A bare "ms" is too short to count as a suffix
    // and then fails the number check.
    if (count.size() > 2 && count.substr(count.size() - 2) == "ms") {
      key.timed = true;
      count.remove_suffix(2);
    }
    auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), key.after);
    if (count.empty() || error != std::errc() || end != count.data() + count.size()) return {};
    if (!keyByName(entry.substr(colon + 1), &key.key)) return {};
    keys.push_back(key);
  }
  return keys;
}

void pushDueTestKeys(const std::vector<TestKey>& keys, size_t* next, uint32_t framesDecoded,
                     std::optional<uint32_t> sinceFirstShown) {
  auto due = [&](const TestKey& k) {
    // A timed key is never due until a first-shown time exists.
    return k.timed ? sinceFirstShown && k.after <= *sinceFirstShown : k.after <= framesDecoded;
  };
  // Pushing stops at the first key that is not yet due, even if later ones are due, so events keep
  // the list's order.
  while (*next < keys.size() && due(keys[*next])) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = keys[*next].key;
    SDL_PushEvent(&event);
    ++*next;
  }
}

}  // namespace vexa
