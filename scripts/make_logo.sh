#!/bin/sh
# Regenerates src/player/logo_movie.cpp (the player's built-in logo movie)
# with the encoder.  Usage: scripts/make_logo.sh [BUILD_DIR]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target vexa_make_logo_movie
"$build/vexa_make_logo_movie" --cpp "$root/src/player/logo_movie.cpp"
"$build/vexa_make_logo_movie" "$build/logo.vxa"
