// Opens a web address with the desktop's handler (xdg-open), started
// directly with the address as its one argument (no shell in between).
#pragma once
#include <string>

namespace vexa {

// Returns false when the handler could not be started.
bool shellOpen(const std::string& address);

}  // namespace vexa
