#!/usr/bin/env bash
# Builds the fuzz programs (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# their own build directory and runs each for a bounded time on a corpus seeded from the
# repository's fixtures. Fails when any program reports a crash, a hang, a leak or undefined
# behaviour; the input is then left in BUILD/findings/NAME.
#
#   scripts/fuzz.sh [BUILD] [SECONDS]        (defaults: build-fuzz, 60)
#   FUZZ_TARGETS="scene image" scripts/fuzz.sh   runs only those
set -uo pipefail

build=${1:-build-fuzz}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

targets=${FUZZ_TARGETS:-"script configuration fx_definition filter_definition shader_definition material effect scene image avi"}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DFERROWANE_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
programs=()
for t in $targets; do programs+=("fuzz_$t"); done
cmake --build "$build" --target "${programs[@]}" ferrowane-scene ferrowane-script || exit 1

# Seeds: the fixtures of the repository, small texts under fuzz/corpus (scene and script
# descriptions are assembled by the tools) and media made with ffmpeg. A corpus keeps what the
# runs add to it.
corpus="$build/corpus"
mkdir -p "$corpus"
seed() {  # seed NAME FILE...
  mkdir -p "$corpus/$1"
  local name=$1
  shift
  for f in "$@"; do [ -f "$f" ] && cp -n "$f" "$corpus/$name/" 2>/dev/null; done
  return 0
}
xml_fixtures=$(find data tests -name '*.xml')
seed configuration data/demo/Rivet.xml fuzz/corpus/configuration/*
seed fx_definition data/demo/effects/*.xml fuzz/corpus/fx_definition/*
seed filter_definition data/demo/filters/*.xml fuzz/corpus/filter_definition/*
seed shader_definition $xml_fixtures fuzz/corpus/shader_definition/*
seed material fuzz/corpus/material/* $xml_fixtures
seed effect $(find data tests -name '*.fx' -o -name '*.fxh' -o -name '*.vsh' -o -name '*.psh')
seed image $(find data tests -name '*.png' -o -name '*.bmp' -o -name '*.tga' -o -name '*.jpg' -o -name '*.dds') fuzz/corpus/image/*
seed script $(find data tests -name '*.rvs')
seed scene
seed avi
for f in fuzz/corpus/script/*.txt; do
  "$build/ferrowane-script" build "$f" -o "$corpus/script/$(basename "$f" .txt).rvs" || exit 1
done
for f in fuzz/corpus/scene/*.json; do
  "$build/ferrowane-scene" build "$f" -o "$corpus/scene/$(basename "$f" .json).e3d" || exit 1
done
if command -v ffmpeg >/dev/null; then
  make_media() {  # make_media OUT ARGS...: a few frames of the test pattern
    local out=$1
    shift
    [ -f "$out" ] || ffmpeg -v error -y -f lavfi -i testsrc=size=16x12:rate=5 "$@" "$out" || exit 1
  }
  make_media "$corpus/image/p.png" -frames:v 1
  make_media "$corpus/image/p.bmp" -frames:v 1
  make_media "$corpus/image/p.tga" -frames:v 1
  make_media "$corpus/image/p.jpg" -frames:v 1
  make_media "$corpus/image/a.png" -frames:v 1 -pix_fmt rgba
  make_media "$corpus/avi/mjpeg.avi" -frames:v 3 -c:v mjpeg
  make_media "$corpus/avi/raw.avi" -frames:v 2 -c:v rawvideo -pix_fmt bgr24
  make_media "$corpus/avi/mpeg4.avi" -frames:v 4 -c:v mpeg4 -g 2
fi

# Per target: the largest input tried (small media keep FFmpeg fast) and a dictionary.
max_len() { case $1 in avi|image) echo 16384 ;; scene) echo 8192 ;; *) echo 4096 ;; esac; }
dictionary() {
  case $1 in
    configuration|fx_definition|filter_definition|shader_definition|material)
      echo "-dict=fuzz/xml.dict" ;;
  esac
}

findings="$build/findings"
mkdir -p "$findings"
# Readers that take a path get their input through a file in a folder of each run's own, in
# memory when /dev/shm is there.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=$(mktemp -d /dev/shm/ferrowane-fuzz.XXXXXX)
else
  export TMPDIR=$(mktemp -d "$PWD/$build/tmp.XXXXXX")
fi
# Leaks are reported; an input that runs longer than the timeout is a hang.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One program per core at a time (libFuzzer runs on one thread); reports come in target order.
run_target() {  # run_target NAME: its status in $findings/NAME.status
  local t=$1 log="$findings/$1.log"
  mkdir -p "$findings/$t"
  # libFuzzer times single inputs only; the outer limit ends a program stuck anywhere else.
  timeout --kill-after=30 $((seconds + 300)) \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" $(dictionary "$t") -print_final_stats=1 \
    -artifact_prefix="$findings/$t/" "$corpus/$t" >"$log" 2>&1
  echo $? >"$findings/$t.status"
}
jobs=$(nproc 2>/dev/null || echo 1)
running=0
for t in $targets; do
  echo "fuzz: $t for ${seconds}s" >&2
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
failed=()
for t in $targets; do
  log="$findings/$t.log"
  status=$(cat "$findings/$t.status" 2>/dev/null || echo 1)
  grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec" "$log" | sed "s/^/  $t /" >&2
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $t FAILED (status $status); input and report in $findings/$t, $log" >&2
    tail -n 40 "$log" >&2
    failed+=("$t")
  fi
done
rm -rf "$TMPDIR"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failures in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding" >&2
