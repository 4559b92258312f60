#!/usr/bin/env bash
# The soak: renders the soak performance (make-show.sh) offline for SOAK_MINUTES minutes (30 by
# default) and every 10 s samples the player's resident memory (/proc/PID/status), its open file
# descriptors (/proc/PID/fd) and its live GL objects (the line SIGUSR1 makes it log). Prints one
# row per sample, then the highest value of each figure in each quarter of the run after the
# first minute. A figure grows when that highest value rises from quarter to quarter through
# the last three (and, for the memory, by more than 5%, at least 8 MB, in all): a leak rises
# all the time, while the drawing caches (a program for each new combination of states, which
# the script's loop meets less and less often) and the allocator's pools rise now and then and
# stop. Each quarter of a 30-minute run spans several loops of the script.
#
#   tests/soak/soak.sh BUILD
set -euo pipefail
build=$(cd "$1" && pwd)
minutes=${SOAK_MINUTES:-30}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/ferrowane_soak_XXXXXX)
player_pid=
cleanup() {
  if [ -n "$player_pid" ] && kill -0 "$player_pid" 2>/dev/null; then kill -KILL "$player_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

bash "$here/make-show.sh" "$build" "$work/show" 6
log=$work/soak.log
# The video is kept tiny: the encoder runs, the disk does not fill.
"$build/ferrowane" --headless --quiet -y --render "$work/soak.mkv" --codec libx264 --crf 51 --log "$log" \
  "$work/show" &
player_pid=$!

samples=$work/samples
: > "$samples"
# shaders and programs: those made for what the show loads (they must come back down when it is
# released); gen_shaders and gen_programs: the device's generated fixed-function programs, one
# per combination of states met so far (a finite set: they rise while the show meets new ones).
printf '%8s %8s %5s %9s %14s %8s %8s %9s %13s %12s %13s\n' seconds rss_kb fds textures \
  renderbuffers buffers shaders programs framebuffers gen_shaders gen_programs
start=$(date +%s)
end=$((start + minutes * 60))
next=$((start + 10))
while :; do
  now=$(date +%s)
  [ "$now" -ge "$end" ] && break
  if [ "$now" -lt "$next" ]; then sleep 1; continue; fi
  next=$((next + 10))
  if ! kill -0 "$player_pid" 2>/dev/null; then
    echo "soak: the player ended early" >&2
    tail -20 "$log" >&2
    exit 1
  fi
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$player_pid/status")
  fds=$(find "/proc/$player_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
  before=$(grep -c 'Live GL objects' "$log" || true)
  kill -USR1 "$player_pid"
  for _ in $(seq 100); do
    [ "$(grep -c 'Live GL objects' "$log" || true)" -gt "$before" ] && break
    sleep 0.1
  done
  # "INF: Live GL objects: 12 textures, 2 renderbuffers, 5 buffers, 30 shaders, 14 programs,
  # 3 framebuffers, 20 generated shaders, 9 generated programs"
  counts=$(grep 'Live GL objects' "$log" | tail -1 | sed 's/.*objects: //' |
           awk -F', ' '{for (i = 1; i <= NF; ++i) {split($i, w, " "); n[i] = w[1]}
                        print n[1], n[2], n[3], n[4] - n[7], n[5] - n[8], n[6], n[7], n[8]}')
  row="$((now - start)) $rss $fds $counts"
  echo "$row" >> "$samples"
  printf '%8s %8s %5s %9s %14s %8s %8s %9s %13s %12s %13s\n' $row
done

kill -TERM "$player_pid"
status=0
wait "$player_pid" || status=$?
player_pid=
if [ "$status" -ne 143 ]; then
  echo "soak: the player exited with status $status after SIGTERM (expected 143)" >&2
  exit 1
fi
if grep -q '^ERR' "$log"; then
  echo "soak: the log has errors:" >&2
  grep '^ERR' "$log" | sort | uniq -c >&2
  exit 1
fi

# After the first minute: the highest of each figure in each quarter of the run.
awk '
  $1 > 60 { rows[n++] = $0 }
  END {
    if (n < 4) { print "soak: too short to judge (SOAK_MINUTES >= 2)"; exit 1 }
    split("seconds rss_kb fds textures renderbuffers buffers shaders programs framebuffers " \
          "gen_shaders gen_programs", names, " ")
    for (i = 0; i < n; ++i) {
      split(rows[i], f, " ")
      q = int(4 * i / n)
      for (c = 2; c <= 11; ++c) if (!((q, c) in top) || f[c] > top[q, c]) top[q, c] = f[c]
      if (i == 0) split(rows[i], opening, " ")
      if (i == n - 1) split(rows[i], closing, " ")
    }
    printf "\n%-14s %11s %11s %9s %9s %9s %9s\n", "figure", "after 1 min", "at the end", \
           "max Q1", "max Q2", "max Q3", "max Q4"
    failed = 0
    for (c = 2; c <= 11; ++c) {
      rising = top[1, c] < top[2, c] && top[2, c] < top[3, c]
      if (c == 2) {
        margin = top[1, c] * 0.05
        if (margin < 8192) margin = 8192
        rising = rising && top[3, c] - top[1, c] > margin
      }
      # The generated programs are a cache with a finite key: reported, not judged.
      verdict = c >= 10 ? (top[3, c] > top[0, c] ? "cache, rose" : "cache, flat") : \
                (rising ? "GROWS" : "flat")
      if (rising && c < 10) failed = 1
      printf "%-14s %11s %11s %9s %9s %9s %9s  %s\n", names[c], opening[c], closing[c], \
             top[0, c], top[1, c], top[2, c], top[3, c], verdict
    }
    exit failed
  }' "$samples"
