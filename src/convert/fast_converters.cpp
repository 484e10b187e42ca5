#include "convert/fast_converters.h"

#include "convert/descriptors.h"

namespace vexa {

namespace {

// Entries 0-5 of each descriptor as built (the scalar plain converters),
// taken before the first installation replaces any of them.
struct SavedPlain {
  const FormatDescriptor* descriptor;
  ConverterEntry entries[6];
};
SavedPlain savedPlain[16];
int savedPlainCount = 0;

const ConverterEntry* scalarPlain(FormatDescriptor& d) {
  for (int i = 0; i < savedPlainCount; ++i)
    if (savedPlain[i].descriptor == &d) return savedPlain[i].entries;
  SavedPlain& s = savedPlain[savedPlainCount++];
  s.descriptor = &d;
  for (int i = 0; i < 6; ++i) s.entries[i] = d.converters[i];
  return s.entries;
}

}  // namespace

void installConverters(FormatDescriptor& d, const ConverterEntry* fast, const ConverterEntry* exactPlain) {
  const ConverterEntry* scalar = scalarPlain(d);
  for (int i = 0; i < 6; ++i) {
    d.converters[i] = (exactPlain && exactPlain[i].convert) ? exactPlain[i] : scalar[i];
    d.converters[6 + i] = fast ? fast[i] : scalar[i];
  }
}

void installFastConverters(FastPathLevel level) {
  installRgb32FastConverters(level);
  installRgb24FastConverters(level);
  installRgb16FastConverters(level);
  installYuv422FastConverters(level);
}

}  // namespace vexa
