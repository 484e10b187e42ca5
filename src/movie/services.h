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

// Registers a movie's service with the thread, which is created and started
// first when there is none.  Registering and unregistering are serialised,
// so movies may be opened and closed on several threads at once.  Returns
// the thread, or null when it cannot be created: the service then stays
// unregistered and the movie's own calls do its work.
ServiceThread* registerReaderService(ServiceNode* node, ServicePriorityOp priority, ServiceRunOp run);
ServiceThread* registerSoundService(ServiceNode* node, ServicePriorityOp priority, ServiceRunOp run);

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
