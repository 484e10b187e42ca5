// A hook for end-to-end tests of the real binary: VEXA_TEST_KEYS lists keys
// the player presses on itself, after a number of decoded frames or after a
// time, so tests drive the keys without a desktop or a timing guess.
//
//   VEXA_TEST_KEYS="3:space,8:space,12:esc"
//   VEXA_TEST_KEYS="300ms:space,1300ms:space,2500ms:esc"
//
// Each entry is FRAMES:KEY or MILLISECONDSms:KEY.  FRAMES counts every frame
// decoded since start (logo frames included); MILLISECONDS count from the
// moment the first frame was shown, and go on while the movie is paused.
// KEY is one of esc, period (or "."), space, enter, left, right, up, down,
// f, m.  Entries are pushed into the event queue in list order, each once
// it is due and every entry before it has been pushed.  A malformed text is
// ignored as a whole.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vexa {

struct TestKey {
  uint32_t after;       // frames decoded, or milliseconds when `timed`
  bool timed = false;
  SDL_Keycode key;
};

std::vector<TestKey> parseTestKeys(std::string_view text);

// Pushes the keys that are due; `next` is the index of the first key not yet
// pushed.  `sinceFirstShown` is empty until the first frame was shown.
void pushDueTestKeys(const std::vector<TestKey>& keys, size_t* next, uint32_t framesDecoded,
                     std::optional<uint32_t> sinceFirstShown);

}  // namespace vexa
