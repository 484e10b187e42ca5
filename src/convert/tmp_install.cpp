/*
 * Installers that take only a level; each ignores it and installs nothing.
 */
#include "convert/descriptors.h"
namespace vexa {
void installRgb32FastConverters(FastPathLevel) {}
void installRgb24FastConverters(FastPathLevel) {}
void installRgb16FastConverters(FastPathLevel) {}
void installYuv422FastConverters(FastPathLevel) {}
}
