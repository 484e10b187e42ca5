// A hook for end-to-end tests of the real binary: VEXA_TEST_KEYS lists keys
// the player presses on itself after a number of decoded frames, so tests
// drive Esc, '.', Space and Enter without a desktop or a timing guess.
//
//   VEXA_TEST_KEYS="3:space,8:space,12:esc"
//
// Each entry is FRAMES:KEY; FRAMES counts every frame decoded since start
// (logo frames included); KEY is one of esc, period (or "."), space, enter.
// An entry is pushed into the event queue once that many frames have been
// decoded, in list order.  A malformed text is ignored as a whole.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vexa {

struct TestKey {
  uint32_t afterFrames;
  SDL_Keycode key;
};

std::vector<TestKey> parseTestKeys(std::string_view text);

// Pushes the keys whose frame count has been reached; `next` is the index of
// the first key not yet pushed.
void pushDueTestKeys(const std::vector<TestKey>& keys, size_t* next, uint32_t framesDecoded);

}  // namespace vexa
