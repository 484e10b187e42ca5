// The library's last-error text: a buffer of 256 characters (255 and the
// terminator) for each thread, so the reason a call failed is the one of
// that thread's call.  Every failing operation writes its reason here;
// openMovie clears it first.
#pragma once

namespace vexa {

constexpr int kLastErrorCapacity = 256;

// Copies the text; longer texts are cut at 255 characters.  Null clears it.
void setLastError(const char* text);
const char* getLastError();

}  // namespace vexa
