/*
 * Keeps one last-error text per thread in a fixed buffer. setLastError copies and truncates the
 * text, and getLastError returns that buffer.
 */
#include "movie/last_error.h"

#include <cstring>

namespace vexa {
namespace {
thread_local char g_lastError[kLastErrorCapacity];
}

void setLastError(const char* text) {
  if (!text) text = "";
  size_t length = std::strlen(text);
  if (length > kLastErrorCapacity - 1) length = kLastErrorCapacity - 1;
  std::memcpy(g_lastError, text, length);
  g_lastError[length] = '\0';
}

const char* getLastError() { return g_lastError; }

}  // namespace vexa
