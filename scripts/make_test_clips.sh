#!/bin/sh
# Makes the encoder's test material and its quality table (README):
#   a synthetic clip (drawn by the encoder's own generator), two clips of
#   photographs panned and zoomed with a cut between two pictures (Debian's
#   plasma-workspace-wallpapers): 640x480 with 90 frames and a detailed
#   1280x720 with 60, and music rendered by fluidsynth (fluid-soundfont-gm)
#   from our own melody with speech from espeak-ng; each clip is encoded at
#   several rates.
# These packages are test material only, installed here when missing.
# Usage: scripts/make_test_clips.sh [BUILD_DIR] [--clips-only]
#   (clips go to BUILD_DIR/clips; --clips-only stops after making them, as
#   scripts/compare_vp8.py uses it)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
clipsOnly=${2:-}
out="$build/clips"
mkdir -p "$out"

missing=""
for p in plasma-workspace-wallpapers fluidsynth fluid-soundfont-gm espeak-ng libjpeg-dev libpng-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target vexa_tool vexa
g++ -O2 -std=c++20 -I"$root/src" "$root/tools/clips/make_photo_clip.cpp" "$root/src/encoder/media_input.cpp" \
    -ljpeg -lpng -o "$out/make_photo_clip"

photo() {
  f=/usr/share/wallpapers/$1/contents/images/$2.jpg
  [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
  echo "$f"
}
# A lake at dusk and a wavy facade; boats on a shore and a field of moss
# (the second pair full of fine detail).
[ -f "$out/photos_640x480.y4m" ] ||
  "$out/make_photo_clip" "$out/photos_640x480.y4m" --size 640x480 --frames 90 \
    "$(photo EveningGlow 1920x1080)" "$(photo Grey 1920x1080)"
[ -f "$out/photos_1280x720.y4m" ] ||
  "$out/make_photo_clip" "$out/photos_1280x720.y4m" --size 1280x720 --frames 60 \
    "$(photo BytheWater 2560x1440)" "$(photo OneStandsOut 2560x1440)"
[ "$clipsOnly" = "--clips-only" ] && exit 0

g++ -O2 -std=c++20 -I"$root/src" -I"$root/include" -I"$root/tests/encoder" "$root/tools/clips/quality_table.cpp" \
    "$root/tests/encoder/movie_reader.cpp" "$build/libvexa.a" -lpthread -o "$out/quality_table"

seconds=12
"$out/make_photo_clip" --midi "$out/melody.mid" $seconds
fluidsynth -ni -q -F "$out/music.wav" -r 44100 /usr/share/sounds/sf2/FluidR3_GM.sf2 "$out/melody.mid" >/dev/null
espeak-ng -w "$out/speech.wav" "This is a test of the Vexa movie encoder. Pictures pan across photographs while music plays."
"$out/make_photo_clip" --mix "$out/sound.wav" "$out/music.wav" "$out/speech.wav"

echo "| Clip | Size and length | Target kbit/s or quality | File size | Reached kbit/s | Luma PSNR (dB) | Encode fps |"
echo "|---|---|---|---|---|---|---|"
"$out/quality_table" synthetic --synthetic $seconds --audio "$out/sound.wav" 300000 600000 1200000 q40
# 0.03, 0.12 and 0.48 bit per pixel and frame, sound included.
"$out/quality_table" photographs "$out/photos_640x480.y4m" --audio "$out/sound.wav" 276480 1105920 4423680 q40
"$out/quality_table" "detailed photographs" "$out/photos_1280x720.y4m" --audio "$out/sound.wav" \
  829440 3317760 13271040 q40
