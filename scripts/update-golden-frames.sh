#!/usr/bin/env bash
# Regenerates the golden-frame references (tests/ref/*.png) from what the player draws now. Run it
# only when a change of the pictures is intended, then look at the new references (and at
# `git diff --stat tests/ref`) before committing them. The golden-frame test itself never writes
# into tests/ref: it leaves the frames it checked in BUILD/golden/actual, which this script copies.
#
#   scripts/update-golden-frames.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
ninja -C "$build" ferrowane test_video >/dev/null
rm -rf "$build/golden"
# Fails where a reference is missing or differs: that is what is being replaced.
"$build/tests/test_video" --gtest_filter='*GoldenFrames*' >"$build/golden-update.log" 2>&1 || true
shopt -s nullglob
frames=("$build"/golden/actual/*.png)
if [ ${#frames[@]} -eq 0 ]; then
  echo "update-golden-frames: no frames were written; see $build/golden-update.log" >&2
  exit 1
fi
mkdir -p "$root/tests/ref"
rm -f "$root"/tests/ref/*.png
cp "${frames[@]}" "$root/tests/ref/"
echo "update-golden-frames: ${#frames[@]} references written to tests/ref"
git -C "$root" status --short tests/ref | head -50
