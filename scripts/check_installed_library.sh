#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR (PREFIX /usr, as a package would),
# builds the example against the installed files only (with pkg-config, and
# with the CMake package), runs it on a movie and checks its PNG frames
# against the ones `vexa decode --png` writes from the same movie.
#
#   check_installed_library.sh BUILD_DIR MOVIE
set -euo pipefail
build=$(cd "$1" && pwd)
movie=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage

DESTDIR=$stage cmake --install "$build" --prefix /usr > "$work/install.log"
libdir=$(dirname "$(find "$stage/usr" -name vexa.pc -path '*pkgconfig*' | head -n 1)")
libdir=${libdir%/pkgconfig}
for f in "$stage/usr/include/vexa/vexa.h" "$stage/usr/include/vexa/sdl_sound.h" \
         "$libdir/libvexa.so" "$libdir/libvexa-sdl.so" "$libdir/cmake/vexa/vexaConfig.cmake"; do
  [ -e "$f" ] || { echo "not installed: $f"; exit 1; }
done
soname=$(objdump -p "$libdir/libvexa.so" | awk '/SONAME/ {print $2}')
[ "$soname" = libvexa.so.1 ] || { echo "libvexa soname is '$soname'"; exit 1; }

# The public headers include only each other and the standard library.
for header in "$stage"/usr/include/vexa/*.h; do
  for name in $(sed -n 's/^#include "\(.*\)"/\1/p' "$header"); do
    [ -e "$stage/usr/include/$name" ] || { echo "$header includes $name, which is not installed"; exit 1; }
  done
done

# pkg-config, exactly as another program would use it: the installed files
# only, the source tree out of reach.
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$stage
cp "$source_dir/examples/decode_png.cpp" "$work/"
(cd "$work" && c++ -std=c++17 -Wall -o decode_png decode_png.cpp \
   $(pkg-config --cflags --libs vexa) $(PKG_CONFIG_SYSROOT_DIR= pkg-config --cflags --libs libpng))
pkg-config --exists vexa-sdl || { echo "vexa-sdl.pc does not resolve"; exit 1; }

mkdir -p "$work/example" "$work/tool"
LD_LIBRARY_PATH=$libdir "$work/decode_png" "$movie" "$work/example"
"$build/vexa" decode "$movie" --png "$work/tool" > /dev/null
count=$(ls "$work/example" | wc -l)
[ "$count" -gt 0 ] && [ "$count" = "$(ls "$work/tool" | wc -l)" ] ||
  { echo "the example wrote $count frames, the tool $(ls "$work/tool" | wc -l)"; exit 1; }
for f in "$work/tool"/*.png; do
  cmp -s "$f" "$work/example/$(basename "$f")" || { echo "frame $(basename "$f") differs"; exit 1; }
done

# The CMake package: find_package(vexa) from the staged prefix.
cmake -S "$source_dir/examples" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$stage/usr" -DCMAKE_BUILD_TYPE=Release > "$work/cmake.log"
cmake --build "$work/cmake-build" > "$work/cmake-build.log"
# ldd's whole output is kept before searching it: with pipefail, `ldd | grep -q`
# fails whenever grep stops reading first and ldd dies of SIGPIPE.  The
# caller's LD_LIBRARY_PATH is dropped: the run path CMake gave the example is
# what is checked, and a library path would be searched before it.
libraries=$(env -u LD_LIBRARY_PATH ldd "$work/cmake-build/vexa-decode-png")
grep -qF "$libdir/libvexa.so.1" <<< "$libraries" ||
  { echo "the CMake-built example does not use the staged libvexa:"; echo "$libraries"; exit 1; }
echo "installed library: $count frames equal to vexa decode; pkg-config and CMake builds work"
