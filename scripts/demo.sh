#!/usr/bin/env bash
# Replays the bundled demo performance headless and prints its log.
set -euo pipefail
build=${1:-build}
"$build/ferrowane" --version
