#!/usr/bin/env bash
# Replays the bundled demo performance headless, on the fixed-step clock at 25 frames per second,
# and prints its log.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
"$build/ferrowane" --headless --fps 25 "$root/data/demo"
