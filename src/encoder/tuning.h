// TEMPORARY tuning hooks (removed before the end).
#pragma once
#include <cstdlib>
#include <string>
#include <unordered_map>
namespace vexa::enc {
// Reads VEXA_TUNE_<name> once per name pointer on each thread and caches the result; returns
// fallback when the variable is unset, while atof gives 0 for unparsable text.
inline double tune(const char* name, double fallback) {
  static thread_local std::unordered_map<const char*, double> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  const char* v = std::getenv((std::string("VEXA_TUNE_") + name).c_str());
  double value = v ? std::atof(v) : fallback;
  cache[name] = value;
  return value;
}
}
