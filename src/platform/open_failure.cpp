#include "platform/open_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexa {

namespace {

// Why the system will not let the file be read as a movie; "" when it
// will (the trouble is then in the file's contents).
std::string systemReason(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::strerror(errno);
  struct stat info;
  const bool directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  return directory ? std::strerror(EISDIR) : std::string();
}

}  // namespace

std::string openFailureText(const std::string& text, const std::string& path) {
  const std::string reason = systemReason(path);
  return text + "\n" + path + (reason.empty() ? "" : ": " + reason);
}

}  // namespace vexa
