// Installation of the fast row-pair converters into the descriptors.
#pragma once
#include "convert/cpu_features.h"

namespace vexa {

void installFastConverters(FastPathLevel level);

}  // namespace vexa
