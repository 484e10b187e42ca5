// Which sanitizer the tests are built with, under gcc (which defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__) and clang (which, before
// version 16, says so only through __has_feature).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VEXA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VEXA_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXA_TEST_TSAN 1
#endif
#endif
