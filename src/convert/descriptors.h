// The FormatDescriptor of every destination layout.  Layouts that share one
// (the 16-bit layouts without alpha) are told apart by the colour tables.
#pragma once
#include "convert/conversion_state.h"
#include "convert/cpu_features.h"

namespace vexa {

extern FormatDescriptor bgrx32Descriptor;
extern FormatDescriptor rgbx32Descriptor;
extern FormatDescriptor bgra32Descriptor;
extern FormatDescriptor rgba32Descriptor;
extern FormatDescriptor bgr24Descriptor;
extern FormatDescriptor rgb24Descriptor;
extern FormatDescriptor rgb16Descriptor;  // codes 9-12, and 7 and 8 without alpha planes
extern FormatDescriptor argb4444Descriptor;
extern FormatDescriptor argb1555Descriptor;
extern FormatDescriptor yuy2Descriptor;
extern FormatDescriptor uyvyDescriptor;

// Per family: puts the fast row-pair converters of a level into entries
// 7-12 (the plain ones when the level is kNone).
void installRgb32FastConverters(FastPathLevel level);
void installRgb24FastConverters(FastPathLevel level);
void installRgb16FastConverters(FastPathLevel level);
void installYuv422FastConverters(FastPathLevel level);

// Puts a level's converters into a descriptor: `fast` into entries 6-11
// (nullptr: the scalar plain ones), and the entries of `exactPlain` whose
// function is set into entries 0-5, the others scalar plain.  An exact plain
// entry is a vector converter that writes what the colour tables give, byte
// for byte; vectors make the plain path several times faster.
void installConverters(FormatDescriptor& d, const ConverterEntry* fast,
                       const ConverterEntry* exactPlain);

}  // namespace vexa
