// The library's two service threads: the reader thread (rate 5, every
// 200 ms) fills the read buffers of streaming movies, the sound thread
// (rate 20, every 50 ms) moves decoded sound to the back ends.  Each is
// created and started with its first service and destroyed with its last.
#pragma once
#include <cstdint>

#include "movie/service.h"

namespace vexa {

constexpr uint32_t kReaderServiceRate = 5;
constexpr uint32_t kSoundServiceRate = 20;

// The thread, created and started when there is none; null only when it
// cannot be created.
ServiceThread* readerServiceThread();
ServiceThread* soundServiceThread();

// The thread when it exists, else null (for unregistering).
ServiceThread* currentReaderServiceThread();
ServiceThread* currentSoundServiceThread();

// Removes a movie's reader and sound services (either may be null or not
// registered); a thread that loses its last service is stopped, destroyed
// and forgotten, so the next registration creates a new one.  Returns the
// bits of unregisterServices: bit 0 the reader thread, bit 1 the sound
// thread was destroyed.
uint32_t unregisterMovieServices(ServiceNode* readerNode, ServiceNode* soundNode);

}  // namespace vexa
