// The two sound back ends as a test parameter, for tests that play through
// each (programs that link the platform library).
#pragma once
#include <ostream>

#include "sound/backends.h"
#include "vexa/vexa.h"

namespace vexa::test {

struct BackEnd {
  const char* name;
  SoundSystemEntry entry;
};

inline void PrintTo(const BackEnd& b, std::ostream* os) { *os << b.name; }

inline const BackEnd kBackEnds[] = {{"queue", queueSoundSystem}, {"loop", loopSoundSystem}};

// For INSTANTIATE_TEST_SUITE_P: names the cases after the back ends.
struct BackEndName {
  template <typename Info>
  const char* operator()(const Info& info) const {
    return info.param.name;
  }
};

}  // namespace vexa::test
