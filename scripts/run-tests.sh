#!/usr/bin/env bash
# Runs the whole test suite. Window tests need an X display: when none is given, the suite runs
# under a private Xvfb server. Everything else renders headless through EGL on Mesa.
set -euo pipefail
build=${1:-build}
cd "$build"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)"
fi
exec ctest --output-on-failure -j "$(nproc)"
