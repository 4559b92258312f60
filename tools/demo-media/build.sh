#!/usr/bin/env bash
# Regenerates every generated file of the bundled demo (data/demo) from the sources in this
# folder: the music and its levels (music.py), the script (script.py, then ferrowane-script),
# the 3D scene (scene.py, then ferrowane-scene), the images and the clip (FFmpeg's generated
# sources below). Needs python3, ffmpeg with libvorbis, the DejaVu fonts and the two tools
# built in BUILD (default: build). The same inputs give the same files.
#
#   tools/demo-media/build.sh [BUILD]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
demo="$root/data/demo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ninja -C "$build" ferrowane-script ferrowane-scene >/dev/null
ff() { ffmpeg -v error -y -nostdin "$@"; }
exact=(-threads 1 -fflags +bitexact -flags +bitexact)

echo "music and levels"
python3 "$here/music.py" "$work/music.wav" "$work/levels.txt"
ff -i "$work/music.wav" -c:a libvorbis -q:a 2 "${exact[@]}" "$demo/music.ogg"

echo "script"
python3 "$here/script.py" "$work/levels.txt" "$demo/demo.txt"
"$build/ferrowane-script" build "$demo/demo.txt" -o "$demo/demo.rvs"

echo "scene"
python3 "$here/scene.py" "$demo/effects/world/world.json"
"$build/ferrowane-scene" build "$demo/effects/world/world.json" -o "$demo/effects/world/world.scn"

echo "images"
fonts=/usr/share/fonts/truetype/dejavu
images="$demo/effects/images"
world="$demo/effects/world"
png() { ff -f lavfi -i "$1" -frames:v 1 "${exact[@]}" "$2"; }
# The title: white letters outlined in blue on a transparent 512 x 160 picture.
png "color=c=black@0:s=512x160,format=rgba,drawtext=fontfile=$fonts/DejaVuSans-Bold.ttf:\
text=FERROWANE:fontsize=64:fontcolor=white:borderw=3:bordercolor=0x3C8CFF:x=(w-tw)/2:y=22,\
drawtext=fontfile=$fonts/DejaVuSans.ttf:text='a recorded performance, replayed':fontsize=26:\
fontcolor=0xC8E0FF:x=(w-tw)/2:y=116" "$images/title.png"
# Concentric rings in pink and mint, transparent between them and outside the disc.
png "color=c=black:s=256x256,format=rgba,geq=r='128+127*sin(hypot(X-128,Y-128)/6)':\
g='128+127*sin(hypot(X-128,Y-128)/9+2)':b='200':\
a='255*gt(sin(hypot(X-128,Y-128)/6),0.2)*lt(hypot(X-128,Y-128),128)'" "$images/rings.png"
# Blue and violet tiles brightening towards the bottom right.
png "color=c=black:s=256x256,format=rgb24,geq=r='40+180*mod(floor(X/32)+floor(Y/32),2)*Y/256':\
g='60+120*X/256':b='160+90*mod(floor(X/32)+floor(Y/32),2)'" "$images/tiles.png"
# The torus: brushed bands of warm metal.
png "color=c=black:s=128x128,format=rgb24,geq=r='150+90*sin(Y/5)*cos(X/19)':\
g='110+70*sin(Y/5)*cos(X/19)':b='70+40*sin(Y/7)'" "$world/metal.png"
# The core and the satellites: a bright cyan dot pattern.
png "color=c=black:s=128x128,format=rgb24,geq=r='40+100*gt(sin(X/3)*sin(Y/3),0.3)':\
g='160+95*gt(sin(X/3)*sin(Y/3),0.3)':b='230'" "$world/glow.png"

echo "clip"
# Four seconds of plasma that loop seamlessly (every term repeats within 4 s).
ff -f lavfi -i "color=c=black:s=256x192:r=25:d=4,format=rgb24,\
geq=r='128+127*sin(X/17+T*3.1416)*cos(Y/23-T*1.5708)':\
g='128+127*sin(hypot(X-128,Y-96)/11-T*6.2832)':b='128+127*cos((X+Y)/29+T*4.7124)'" \
  -c:v mpeg4 -q:v 4 -g 25 "${exact[@]}" "$demo/effects/clips/plasma.avi"

echo "done: $demo"
