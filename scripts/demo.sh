#!/usr/bin/env bash
# Renders the bundled demo performance headless into a video file (lossless Ut Video in AVI,
# with the demo's music if it configures any), then says where the file is, how long it runs,
# how many frames it holds, and how to play the demo in a window.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
video="$build/demo.avi"
log="$build/demo.log"

if ! "$build/ferrowane" --headless -y --log "$log" --render "$video" "$root/data/demo"; then
  echo "demo: rendering failed; the log is in $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi

# The AVI header states the frame count; the container's duration is the video's length.
probe() { ffprobe -v error -select_streams "$1" -show_entries "$2" -of default=nw=1:nk=1 "$video"; }
frames=$(probe v:0 stream=nb_frames)
rate=$(probe v:0 stream=avg_frame_rate)
codec=$(probe v:0 stream=codec_name)
length=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$video")
audio=$(probe a:0 stream=codec_name)
size=$(du -h "$video" | cut -f1)

echo
echo "Rendered the demo into $(cd "$(dirname "$video")" && pwd)/$(basename "$video")"
printf '  length: %.2f s, %s frames at %s frames per second, %s video (%s)\n' \
  "$length" "$frames" "${rate%/1}" "$codec" "$size"
if [ -n "$audio" ]; then
  echo "  sound: the demo's music ($audio)"
else
  echo "  sound: none (data/demo/Rivet.xml configures no music)"
fi
echo "  log: $log"
echo
echo "Play it in a window, with its music if it has any:"
echo "  $build/ferrowane data/demo"
