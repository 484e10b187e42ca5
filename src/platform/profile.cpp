/*
 * Reads and writes single key=value entries of an INI-style profile under the user's configuration
 * directory; section and key names match without regard to case. readProfileString scans the lines
 * and takes the first matching key in any matching section. writeProfileString rewrites the whole
 * file: it replaces the key in the first matching section, otherwise inserts it after that
 * section's last non-blank line, otherwise appends a new section. The result goes to a temporary
 * file that is synced and then renamed over the profile.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace vexa {

namespace {

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Dropping a trailing CR makes CRLF files parse the same as LF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Editors may start the file with a UTF-8 byte order mark.
    if (lines.empty() && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    lines.push_back(line);
  }
  return lines;
}

// "[name]" -> name; nothing for other lines.
bool sectionName(const std::string& line, std::string* name) {
  std::string t = trimmed(line);
  // "[]" is long enough and yields an empty name.
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = trimmed(t.substr(1, t.size() - 2));
  return true;
}

// "key=value" -> key, value (both trimmed).
bool keyValue(const std::string& line, std::string* key, std::string* value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  std::string k = trimmed(line.substr(0, eq));
  // A key starting with ';' or '#' marks a comment line, even when it contains '='.
  if (k.empty() || k[0] == ';' || k[0] == '#') return false;
  *key = k;
  *value = trimmed(line.substr(eq + 1));
  return true;
}

bool makeFolders(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st;
  // An existing path counts only when it is a directory.
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  // Parents are made first; slash > 0 stops the recursion at the root.
  if (slash != std::string::npos && slash > 0 && !makeFolders(dir.substr(0, slash))) return false;
  // EEXIST is accepted because the folder may appear between the stat and the mkdir.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string profilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // XDG_CONFIG_HOME is used only when absolute; otherwise HOME, then the password entry, e.g.
  // HOME=/home/u gives /home/u/.config/vexa/vexa.ini.
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
      struct passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    // With no home the path is empty: reads return the fallback and writes fail.
    if (!home || !home[0]) return {};
    base = std::string(home) + "/.config";
  }
  return base + "/vexa/vexa.ini";
}

std::string readProfileString(const std::string& section, const std::string& key,
                              const std::string& fallback, size_t maxChars) {
  std::string path = profilePath();
  std::string result = fallback;
  if (!path.empty()) {
    bool inSection = false;
    // A missing or unreadable file yields no lines, so the fallback stands.
    for (const std::string& line : readLines(path)) {
      std::string name, k, v;
      if (sectionName(line, &name)) {
        // Every header resets the flag, so a repeated section with the same name is searched as
        // well.
        inSection = equalNoCase(name, section);
      } else if (inSection && keyValue(line, &k, &v) && equalNoCase(k, key)) {
        result = v;
        break;
      }
    }
  }
  // The limit applies to the fallback too: maxChars 3 turns "abcdef" into "abc".
  if (result.size() > maxChars) result.resize(maxChars);
  return result;
}

bool writeProfileString(const std::string& section, const std::string& key, const std::string& value) {
  std::string path = profilePath();
  if (path.empty()) return false;
  // A value is one line of the file.
  std::string clean;
  // Line breaks become spaces so the entry stays on one line.
  for (char c : value) clean += (c == '\n' || c == '\r') ? ' ' : c;

  std::vector<std::string> lines = readLines(path);
  std::string entry = key + "=" + clean;
  bool inSection = false, done = false;
  size_t sectionEnd = std::string::npos;  // where to insert a missing key
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string name, k, v;
    if (sectionName(lines[i], &name)) {
      // Only the first matching section is edited; the scan stops at the next header.
      if (inSection) break;
      inSection = equalNoCase(name, section);
      if (inSection) sectionEnd = i + 1;
    } else if (inSection) {
      if (keyValue(lines[i], &k, &v) && equalNoCase(k, key)) {
        lines[i] = entry;
        done = true;
      } else if (!trimmed(lines[i]).empty()) {
        // Tracking the last non-blank line places an inserted key before the blank lines that
        // separate sections.
        sectionEnd = i + 1;
      }
    }
  }
  if (!done) {
    if (sectionEnd == std::string::npos) {
      // A blank line separates the new section from non-blank text above it.
      if (!lines.empty() && !trimmed(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + section + "]");
      lines.push_back(entry);
    } else {
      lines.insert(lines.begin() + static_cast<long>(sectionEnd), entry);
    }
  }

  size_t slash = path.find_last_of('/');
  if (!makeFolders(path.substr(0, slash))) return false;
  std::string temp = path + ".XXXXXX";
  // mkstemp fills in the X's in place; the temporary file sits beside the profile, so the rename
  // replaces it within one directory.
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  std::string content;
  for (const std::string& line : lines) content += line + "\n";
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A zero or failed write ends the loop, and the short count then fails the check below.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  bool ok = written == content.size() && fsync(fd) == 0;
  // close runs even after a failed write or sync, so the descriptor is always released.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  // On any failure the temporary file is removed and the profile keeps its old contents.
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace vexa
