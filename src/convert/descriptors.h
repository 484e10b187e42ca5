// The FormatDescriptor of every destination layout at every fast-path level.
// The tables are built once, on first use, and never change afterwards.
#pragma once
#include "convert/conversion_state.h"
#include "cpu/features.h"

namespace vexa {

// The plain descriptors as the converter families define them: scalar
// converters in every entry.
extern const FormatDescriptor kBgrx32Plain;
extern const FormatDescriptor kRgbx32Plain;
extern const FormatDescriptor kBgra32Plain;
extern const FormatDescriptor kRgba32Plain;
extern const FormatDescriptor kBgr24Plain;
extern const FormatDescriptor kRgb24Plain;
extern const FormatDescriptor kRgb16Plain;
extern const FormatDescriptor kArgb4444Plain;
extern const FormatDescriptor kArgb1555Plain;
extern const FormatDescriptor kYuy2Plain;
extern const FormatDescriptor kUyvyPlain;

// The descriptor of a layout with the converters of a level (kDetected: what
// the processor offers; a level the processor lacks is lowered to its own).
const FormatDescriptor& formatDescriptor(Layout layout,
                                         FastPathLevel level = FastPathLevel::kDetected);

// The layout a SurfaceType code is written with; false for codes that no
// descriptor serves (0 and 15).  Without alpha planes the alpha layouts fall
// back to their colour-only twins.
bool layoutForSurface(uint32_t code, bool hasAlpha, Layout* layout);

#if VEXA_X86
// Per family, for the table builder: puts the fast row-pair converters of a
// level into entries 7-12 of the family's descriptors in `table` (indexed
// by Layout), and its exact vector twins of the plain converters into
// entries 1-6.
using DescriptorTable = FormatDescriptor[kLayoutCount];
void installRgb32FastConverters(FastPathLevel level, DescriptorTable& table);
void installRgb24FastConverters(FastPathLevel level, DescriptorTable& table);
void installRgb16FastConverters(FastPathLevel level, DescriptorTable& table);
void installYuv422FastConverters(FastPathLevel level, DescriptorTable& table);

// Puts a level's converters into a descriptor: `fast` into entries 6-11
// (nullptr: the scalar plain ones), and the entries of `exactPlain` whose
// function is set into entries 0-5, the others scalar plain.  An exact plain
// entry is a vector converter that writes what the colour tables give, byte
// for byte; vectors make the plain path several times faster.
void installConverters(FormatDescriptor& d, const ConverterEntry* fast,
                       const ConverterEntry* exactPlain);
#endif

}  // namespace vexa
