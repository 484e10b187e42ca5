// Profile strings: the user's INI file $XDG_CONFIG_HOME/vexa/vexa.ini
// (default ~/.config/vexa/vexa.ini), with sections and keys matched without
// regard to case.  Writes replace the file atomically (temporary file and
// rename), keeping every other line as it was.
#pragma once
#include <string>

namespace vexa {

constexpr char kProfileSection[] = "Kelm Video Tools";

// The file the profile strings live in; empty when no home folder is known.
std::string profilePath();

// The value of key in section, at most maxChars characters, or fallback when
// the file, the section or the key is missing.
std::string readProfileString(const std::string& section, const std::string& key,
                              const std::string& fallback, size_t maxChars);

// Sets key in section (creating the folder, file, section or key as needed).
// Returns false when the file could not be written.
bool writeProfileString(const std::string& section, const std::string& key, const std::string& value);

}  // namespace vexa
