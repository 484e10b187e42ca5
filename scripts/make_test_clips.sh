#!/bin/sh
# Makes the encoder's test material and its quality table (README):
#   a synthetic clip (drawn by the encoder's own generator) and a clip of
#   photographs panned and zoomed (Debian's plasma-workspace-wallpapers),
#   with music rendered by fluidsynth (fluid-soundfont-gm) from our own
#   melody and speech from espeak-ng; each encoded at three bitrates.
# These packages are test material only, installed here when missing.
# Usage: scripts/make_test_clips.sh [BUILD_DIR]   (clips go to BUILD_DIR/clips)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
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
cmake --build "$build" --target vexa
g++ -O2 -std=c++20 -I"$root/src" "$root/tools/clips/make_photo_clip.cpp" "$root/src/encoder/media_input.cpp" \
    -ljpeg -lpng -o "$out/make_photo_clip"
g++ -O2 -std=c++20 -I"$root/src" -I"$root/include" -I"$root/tests/encoder" "$root/tools/clips/quality_table.cpp" \
    "$root/tests/encoder/movie_reader.cpp" "$build/libvexa.a" -lpthread -o "$out/quality_table"

# Three photographs from the package (autumn leaves, a jetty by the water, a
# forest path).
photos=""
for name in Autumn BytheWater Path; do
  photo=/usr/share/wallpapers/$name/contents/images/1920x1080.jpg
  [ -f "$photo" ] || { echo "missing $photo" >&2; exit 1; }
  photos="$photos $photo"
done
seconds=12
"$out/make_photo_clip" "$out/photos.y4m" $seconds $photos

"$out/make_photo_clip" --midi "$out/melody.mid" $seconds
fluidsynth -ni -q -F "$out/music.wav" -r 44100 /usr/share/sounds/sf2/FluidR3_GM.sf2 "$out/melody.mid" >/dev/null
espeak-ng -w "$out/speech.wav" "This is a test of the Vexa movie encoder. Pictures pan across photographs while music plays."
"$out/make_photo_clip" --mix "$out/sound.wav" "$out/music.wav" "$out/speech.wav"

echo "| Clip | Size and length | Target kbit/s or quality | File size | Reached kbit/s | Luma PSNR (dB) | Encode fps (one core) |"
echo "|---|---|---|---|---|---|---|"
"$out/quality_table" synthetic --synthetic $seconds --audio "$out/sound.wav" 300000 600000 1200000 q40
"$out/quality_table" photographs "$out/photos.y4m" --audio "$out/sound.wav" 1000000 2000000 4000000 q40
