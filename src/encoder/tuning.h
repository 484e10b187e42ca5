// TEMPORARY tuning hooks (removed before the end).
#pragma once
#include <cstdlib>
#include <string>
namespace vexa::enc {
inline double tune(const char* name, double fallback) {
  const char* v = std::getenv((std::string("VEXA_TUNE_") + name).c_str());
  return v ? std::atof(v) : fallback;
}
}
