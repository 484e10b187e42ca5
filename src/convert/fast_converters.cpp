// The descriptor tables of every fast-path level, built once.
#include <memory>

#include "convert/descriptors.h"
#include "vexa/surface.h"

namespace vexa {

namespace {

const FormatDescriptor& plainDescriptor(Layout layout) {
  // Entry i is read as Layout(i), so this order must follow the Layout numbering exactly.
  static const FormatDescriptor* const plain[kLayoutCount] = {
      &kBgrx32Plain, &kRgbx32Plain, &kBgra32Plain,   &kRgba32Plain,   &kBgr24Plain, &kRgb24Plain,
      &kRgb16Plain,  &kArgb4444Plain, &kArgb1555Plain, &kYuy2Plain, &kUyvyPlain};
  return *plain[static_cast<uint32_t>(layout)];
}

// One table per concrete level: kNone, kSse2, kAvx2.
struct DescriptorTables {
  // formatDescriptor and buildTables both pick a level's row by its enum value minus one.
  FormatDescriptor levels[3][kLayoutCount];
};

std::unique_ptr<const DescriptorTables> buildTables() {
  auto tables = std::make_unique<DescriptorTables>();
  // Every row starts as a copy of the plain descriptors, so a level the processor lacks, and every
  // level on a non-x86 build, keeps scalar converters in all entries.
  for (auto& level : tables->levels)
    for (uint32_t i = 0; i < kLayoutCount; ++i) level[i] = plainDescriptor(Layout(i));
#if VEXA_X86
  const FastPathLevel detected = detectedFastPathLevel();
  for (FastPathLevel level : {FastPathLevel::kSse2, FastPathLevel::kAvx2}) {
    // A level the processor lacks is never asked for (it is lowered first).
    if (static_cast<uint8_t>(level) > static_cast<uint8_t>(detected)) continue;
    // The family installers overwrite entries of this row in place.
    auto& table = tables->levels[static_cast<uint8_t>(level) - 1];
    installRgb32FastConverters(level, table);
    installRgb24FastConverters(level, table);
    installRgb16FastConverters(level, table);
    installYuv422FastConverters(level, table);
  }
#endif
  return tables;
}

}  // namespace

const FormatDescriptor& formatDescriptor(Layout layout, FastPathLevel level) {
  // Built on the first call; the language makes this initialisation run once even when first calls
  // overlap.
  static const std::unique_ptr<const DescriptorTables> tables = buildTables();
  const uint8_t concrete = static_cast<uint8_t>(resolveFastPathLevel(level));
  // The resolved level must be a concrete one, since its value minus one selects the row.
  return tables->levels[concrete - 1][static_cast<uint32_t>(layout)];
}

// An unlisted code returns false and leaves *layout untouched; for example kArgb4444 without alpha
// planes is written as kRgb16.
bool layoutForSurface(uint32_t code, bool hasAlpha, Layout* layout) {
  switch (code) {
    case kBgr24: *layout = Layout::kBgr24; return true;
    case kRgb24: *layout = Layout::kRgb24; return true;
    case kBgrx32: *layout = Layout::kBgrx32; return true;
    case kRgbx32: *layout = Layout::kRgbx32; return true;
    case kBgra32: *layout = hasAlpha ? Layout::kBgra32 : Layout::kBgrx32; return true;
    case kRgba32: *layout = hasAlpha ? Layout::kRgba32 : Layout::kRgbx32; return true;
    case kArgb4444: *layout = hasAlpha ? Layout::kArgb4444 : Layout::kRgb16; return true;
    case kArgb1555: *layout = hasAlpha ? Layout::kArgb1555 : Layout::kRgb16; return true;
    case kXrgb1555:
    case kRgb565:
    case kRgb16Fields655:
    case kRgb16Fields664: *layout = Layout::kRgb16; return true;
    case kYuy2: *layout = Layout::kYuy2; return true;
    case kUyvy: *layout = Layout::kUyvy; return true;
    default: return false;
  }
}

#if VEXA_X86
void installConverters(FormatDescriptor& d, const ConverterEntry* fast, const ConverterEntry* exactPlain) {
  // The scalar fallbacks come from the plain descriptor of d's own layout, so d.layout must
  // already be set. Each slot in the first half takes the exact twin only where its convert is
  // set; the second half takes fast[i], or scalar when fast is null.
  const ConverterEntry* scalar = plainDescriptor(d.layout).converters;
  for (uint32_t i = 0; i < kSlotsPerPath; ++i) {
    d.converters[i] = (exactPlain && exactPlain[i].convert) ? exactPlain[i] : scalar[i];
    d.converters[kSlotsPerPath + i] = fast ? fast[i] : scalar[i];
  }
}
#endif

}  // namespace vexa
