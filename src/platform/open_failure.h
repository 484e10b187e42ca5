// The text of a failed open: the program's own text first, then the file
// and, when the system refused the file itself, the system's reason, e.g.
//
//   Error opening file.
//   nosuch.vxa: No such file or directory
//
// Used by vexaplay and vexa info; no SDL.
#pragma once
#include <string>

namespace vexa {

std::string openFailureText(const std::string& text, const std::string& path);

}  // namespace vexa
