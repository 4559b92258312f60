#!/usr/bin/env bash
# The per-segment cost of a split render (bench/RESULTS.md, "Split renders"), on a performance
# (the bundled demo by default):
#   whole     a whole render into .avi without sound (what the segments add up to)
#   startup   start-up and one frame: --to 1f
#   seek      start-up, advancing to the last quarter, the crossfade warm-up and one frame
#   join      the join's copy of N segments with the music (ferrowane-farm join)
# and a --local split into N segments against the whole render with sound, byte for byte.
#   bench/farm_overhead.sh [BUILD [DIR [N]]]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
dir=${2:-$(dirname "$0")/../data/demo}
segments=${3:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
player="$build/ferrowane --headless --quiet -y"
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

frames=$($build/ferrowane-farm submit "$dir" -o "$out/probe.avi" --segments 1 --local -y 2>&1 |
         sed -n 's/.*(\([0-9]*\) frames at.*/\1/p')
quarter=$((frames * 3 / 4))
whole=$(seconds $player --no-audio --render "$out/whole.avi" "$dir")
startup=$(seconds $player --no-audio --to 1f --render "$out/one.avi" "$dir")
seek=$(seconds $player --no-audio --from ${quarter}f --to $((quarter + 1))f --render "$out/seek.avi" "$dir")
$player --render "$out/whole_sound.avi" "$dir"
split=$(seconds $build/ferrowane-farm submit "$dir" -o "$out/split.avi" --segments "$segments" --local -y)
join=$(seconds $build/ferrowane-farm join "$out/split.avi")
same=no
cmp -s "$out/split.avi" "$out/whole_sound.avi" && same=yes
size=$(stat -c %s "$out/split.avi")
echo "frames: $frames"
echo "whole render, no sound: $whole s ($(awk -v f="$frames" -v s="$whole" 'BEGIN { printf "%.2f", f / s }') fps)"
echo "start-up and one frame: $startup s"
echo "start-up, advancing to frame $quarter, warm-up, one frame: $seek s"
echo "split into $segments, rendered one after another and joined: $split s"
echo "join alone ($((size / 1048576)) MiB): $join s"
echo "joined file is the whole render's file byte for byte: $same"
