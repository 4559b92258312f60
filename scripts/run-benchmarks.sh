#!/usr/bin/env bash
# Runs every benchmark program (bench_*) once, then measures the player on a performance (the
# bundled demo unless DEMO is given) and prints one table, in Markdown, with the machine it ran
# on: offline frames per second (render only, into the default .avi, into .mp4), the same at
# 1440 x 1080 (render only and .avi, with their peak memory and the load average while they
# ran), start-up with a cold and a warm shader cache, peak resident memory, CPU time per frame outside the graphics
# driver's threads, passes per frame, the frame's cost against the device benchmark's pass, the
# recorder's pipeline against its slower stage, and the music's drift against the replay clock
# over a windowed run (Xvfb, SDL's disk audio driver) of a long show made from the performance's
# FX and a generated sound track.
#
#   scripts/run-benchmarks.sh [BUILD [DEMO]]
#   BENCH_DRIFT_SECONDS=600  length of the windowed run (0 leaves it out)
#   BENCH_PROGRAMS=0         skip the benchmark programs (the table then lacks their columns)
#   BENCH_PAIRS=5            alternating render-only and .avi runs for the pipeline's ratio
#   BENCH_LARGE_SIZE=1440x1080  the larger picture size measured beside 640 x 480 (empty: none)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
demo=$(cd "${2:-$root/data/demo}" && pwd)
drift_seconds=${BENCH_DRIFT_SECONDS:-600}
player="$build/ferrowane"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- The benchmark programs: shown as they run, kept as JSON for the table. --------------------
if [ "${BENCH_PROGRAMS:-1}" != 0 ]; then
  for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_out="$work/$(basename "$b").json" --benchmark_out_format=json ||
      echo "bench: $(basename "$b") failed" >&2
  done
fi

# A field of the first benchmark whose name starts with NAME-PREFIX:
# bench_field FILE NAME-PREFIX FIELD (the JSON writer puts one field on each line)
bench_field() {
  [ -f "$1" ] || return 0
  awk -v name="$2" -v field="$3" '
    /^ *"name": / { current = $2; gsub(/[",]/, "", current) }
    index(current, name) == 1 && $1 == "\"" field "\":" { v = $2; gsub(/,/, "", v); print v; exit }' "$1"
}

# ---- Runs of the player. ------------------------------------------------------------------------
# run LABEL [options...]: a headless run with --stats; keeps stdout, the log, and
# "wall-seconds peak-kilobytes" from /usr/bin/time.
run() {
  local label=$1
  shift
  if ! /usr/bin/time -f "%e %M" -o "$work/$label.time" "$player" --headless --quiet --stats \
      --log "$work/$label.log" "$@" "$demo" >"$work/$label.out"; then
    echo "bench: the run '$label' failed; its log:" >&2
    tail -n 20 "$work/$label.log" >&2
    return 1
  fi
}
fps_of() { awk '/^stats: .* frames per second/ { print $(NF-3) }' "$work/$1.out"; }
# A column of the whole-frame row, counted from its end: 0 wall ms/f, 1 GPU ms, 2 pixels, 3 passes
whole_of() { awk -v back="$2" '/^  all \(with clear/ { print $(NF-back) }' "$work/$1.out"; }
outside_driver_of() {
  awk '/^stats: CPU ms per frame: process/ { print $NF }' "$work/$1.out"
}
process_cpu_of() {
  awk '/^stats: CPU ms per frame: process/ { v = $7; gsub(/,/, "", v); print v }' "$work/$1.out"
}
encoder_cpu_of() {
  awk '/^stats: CPU ms per frame in the video encoder/ { print $NF }' "$work/$1.out"
}
wall_of() { cut -d' ' -f1 "$work/$1.time"; }
peak_of() { awk '{ printf "%.0f", $2 / 1024 }' "$work/$1.time"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

export XDG_CACHE_HOME="$work/cache"
unset FERROWANE_SHADER_CACHE
mkdir -p "$XDG_CACHE_HOME"
# Start-up: one frame, first with empty shader caches (ours and Mesa's), then with them filled.
run cold --fps 25 --frames 1
run warm --fps 25 --frames 1
run render --fps 25
run avi -y --render "$work/demo.avi"
run mp4 -y --render "$work/demo.mp4"
# The pipeline's ratio from alternating pairs: one run's frame rate strays by 10-20 % on a
# virtual machine, more than the ratio measures.
pairs=${BENCH_PAIRS:-5}
for ((k = 1; k < pairs; k++)); do
  run "render$k" --fps 25
  run "avi$k" -y --render "$work/demo.avi"
done
rm -f "$work/demo.avi" "$work/demo.mp4"

# ---- The larger picture size. -------------------------------------------------------------------
# The load average over the last minute as each run ends: the machine may be shared.
large_size=${BENCH_LARGE_SIZE-1440x1080}
if [ -n "$large_size" ]; then
  run render_large --fps 25 --size "$large_size"
  load_render_large=$(cut -d' ' -f1 /proc/loadavg)
  run avi_large -y --size "$large_size" --render "$work/demo_large.avi"
  load_avi_large=$(cut -d' ' -f1 /proc/loadavg)
  rm -f "$work/demo_large.avi"
fi

# ---- Any moment of a long performance. ----------------------------------------------------------
# A two-hour fixture made with the script tool: the performance's records repeated (its LOAD_FX
# records once) every period until two hours are covered. Stills at 0:00 and 1:50:00 (start-up,
# advancing, warm-up and the frame on disk), and one about 10 minutes in at the same moment of
# the period as 1:50:00: the two show the same picture after the same warm-up, so their
# difference is advancing alone (its cost per frame step), and their peak memory must not grow
# with the steps advanced.
seek_fixture() {
  local fixture="$work/twohours"
  mkdir -p "$fixture"
  cp -r "$demo/effects" "$fixture/"
  [ -d "$demo/filters" ] && cp -r "$demo/filters" "$fixture/"
  local script
  script=$(awk '/<script>/ { sub(/.*<script>/, ""); sub(/<\/script>.*/, ""); print; exit }' "$demo/Rivet.xml")
  "$build/ferrowane-script" dump "$demo/$script" >"$work/one.txt"
  # The dump's lines: @OFFSET TIME TYPE fields [# note]; a period 0.5 s longer than the last record.
  awk -v total=7200 -v period_file="$work/period" '
    /^@/ { n++; t[n] = $2; $1 = ""; $2 = ""; line[n] = $0 }
    END {
      for (i = 1; i <= n; i++) if (t[i] + 0 > last) last = t[i] + 0
      period = last + 0.5
      print period >period_file
      for (r = 0; r * period < total; r++)
        for (i = 1; i <= n; i++) {
          if (r > 0 && line[i] ~ / LOAD_FX /) continue
          sub(/ *#.*/, "", line[i])
          printf "%.4f%s\n", t[i] + r * period, line[i]
        }
    }' "$work/one.txt" >"$fixture/show.txt"
  "$build/ferrowane-script" build "$fixture/show.txt" -o "$fixture/show.rvs"
  echo '<rivet><script>show.rvs</script><avifps>25</avifps></rivet>' >"$fixture/Rivet.xml"
  echo "$fixture"
}
fixture=$(seek_fixture)
still() {
  local label=$1 at=$2
  /usr/bin/time -f "%e %M" -o "$work/$label.time" "$player" --headless --quiet \
    --log "$work/$label.log" --frame "$at" -o "$work/$label.png" "$fixture" ||
    echo "bench: the still at $at failed" >&2
}
still still_start 0f
# 1:50:00 less a whole number of periods, the first at 10 minutes or later.
early=$(awk -v p="$(cat "$work/period")" 'BEGIN { printf "%.3f", 6600 - int((6600 - 600) / p) * p }')
still still_early "$early"
still still_late 6600

# ---- The windowed run with music. ---------------------------------------------------------------
drift="not measured"
if [ "$drift_seconds" -gt 0 ]; then
  long="$work/long"
  mkdir -p "$long"
  cp -r "$demo/effects" "$long/"
  [ -d "$demo/filters" ] && cp -r "$demo/filters" "$long/"
  # A tone with a beat twice a second, a little longer than the show.
  ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*220*t)*(0.3+0.7*lt(mod(t\,0.5)\,0.1)):s=44100:d=$((drift_seconds + 5))" \
    -ac 2 "$long/music.flac"
  # Every FX of the performance, shown in turn on two layers, five seconds each.
  mapfile -t effects < <(cd "$long/effects" && ls -1 -- *.xml 2>/dev/null)
  {
    for f in "${effects[@]}"; do echo "0 LOAD_FX file=\"$f\""; done
    for ((t = 0, k = 0; t < drift_seconds; t += 5, k++)); do
      [ "${#effects[@]}" -gt 0 ] && echo "$t PLACE_ON_LAYER layer=$((k % 2)) id=$((k % ${#effects[@]}))"
      echo "$t WAVE_LEVELS levels=$(((k * 37) % 256)),0,0,0,0,0"
    done
    echo "$drift_seconds FADE_OUT_LAYER layer=0"
  } >"$long/show.txt"
  "$build/ferrowane-script" build "$long/show.txt" -o "$long/show.rvs"
  echo '<rivet><script>show.rvs</script><music>music.flac</music></rivet>' >"$long/Rivet.xml"
  if SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null xvfb-run -a -s "-screen 0 1280x1024x24" \
      "$player" --quiet --stats --log "$work/drift.log" "$long" >"$work/drift.out"; then
    drift=$(awk '/^stats: music against the replay clock/ { sub(/^stats: music against the replay clock: /, ""); print }' "$work/drift.out")
    # How often the music had to jump to the clock, and whether the device's thread ran real-time.
    jumps=$(awk '/^stats: music jumps to the clock/ { sub(/^stats: music /, ""); print }' "$work/drift.out")
    if [ -z "$drift" ]; then
      drift="no music played (see the log)"
    elif [ -n "$jumps" ]; then
      drift="$drift; $jumps; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    fi
  else
    drift="the run failed"
  fi
fi

# ---- The table. ---------------------------------------------------------------------------------
render_fps=$(fps_of render)
avi_fps=$(fps_of avi)
mp4_fps=$(fps_of mp4)
passes=$(whole_of render 3)
pixels=$(whole_of render 2)
gpu_ms=$(whole_of render 1)
passes_per_second=$(bench_field "$work/bench_gfx_device.json" "BM_FullScreenTexturedPass/linear:1" passes_per_second)
encode_fps=$(bench_field "$work/bench_video_recorder.json" "EncodeOnly/avi_default" fps)
scene_ours=$(bench_field "$work/bench_scene_frames.json" "BM_SceneUpdateAndDraw" ours_ms)

cpu_model=$(lscpu | awk -F: '/^Model name/ { gsub(/^ +/, "", $2); print $2; exit }')
mesa=$(grep -m1 '^INF: OpenGL' "$work/render.log" | sed 's/^INF: //')
commit=$(git -C "$demo" log -1 --format='%h %cs' -- . 2>/dev/null || echo "not in git")

echo
echo "## Machine"
echo
echo "- CPU: $cpu_model, $(nproc) cores available; $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "- Graphics: $mesa"
echo "- Performance: $demo (last commit touching it: $commit)"
echo
echo "| measure | value |"
echo "|---|---|"
echo "| offline fps, render only (no file) | $render_fps |"
echo "| offline fps, default .avi | $avi_fps |"
echo "| offline fps, .mp4 | $mp4_fps |"
if [ -n "$large_size" ]; then
  echo "| offline fps at $large_size, render only (target >= 12; load average at its end) | $(fps_of render_large) ($load_render_large) |"
  echo "| offline fps at $large_size, default .avi (load average at its end) | $(fps_of avi_large) ($load_avi_large) |"
  echo "| peak resident memory at $large_size, render only / .avi (target < 1024) | $(peak_of render_large) / $(peak_of avi_large) MiB |"
  echo "| peak resident memory at 640 x 480, render only / .avi | $(peak_of render) / $(peak_of avi) MiB |"
fi
echo "| start-up to the first frame, cold shader cache | $(wall_of cold) s |"
echo "| start-up to the first frame, warm shader cache | $(wall_of warm) s |"
echo "| peak resident memory (.avi run) | $(peak_of avi) MiB |"
echo "| CPU ms per frame outside the graphics driver's threads (render only) | $(outside_driver_of render) |"
if [ -n "$scene_ours" ]; then
  echo "| CPU ms per frame outside the GL driver's entry points, 3D scene (bench_scene_frames) | $(calc "%.3f" "$scene_ours") |"
fi
echo "| passes per frame (render only) | $passes |"
echo "| pixels filled per frame | $pixels |"
echo "| GPU/driver ms per frame in the layers (timer queries) | $gpu_ms |"
if [ -n "$passes_per_second" ]; then
  # The frame against its passes, each costed as the device benchmark's full-screen pass scaled
  # by the area it covers.
  pass_ms=$(calc "%.3f" "1000 / $passes_per_second")
  passes_ms=$(calc "%.3f" "$pixels / (640 * 480) * $pass_ms")
  echo "| device benchmark: one full-screen textured pass (640 x 480, linear) | $pass_ms ms |"
  echo "| frame / its passes at that cost (target <= 1.2) | $(calc "%.2f" "(1000 / $render_fps) / $passes_ms") ($(calc "%.2f" "1000 / $render_fps") ms against $passes_ms ms) |"
fi
if [ -n "$encode_fps" ]; then
  # Mean frame rates over the pairs, and the spread of the pairs' own ratios.
  render_all=$render_fps avi_all=$avi_fps
  for ((k = 1; k < pairs; k++)); do
    render_all="$render_all $(fps_of "render$k")"
    avi_all="$avi_all $(fps_of "avi$k")"
  done
  read -r render_mean avi_mean low high < <(awk -v r="$render_all" -v a="$avi_all" -v e="$encode_fps" '
    BEGIN {
      n = split(r, rs, " "); split(a, as, " ")
      low = 1e9; high = 0
      for (i = 1; i <= n; i++) {
        rm += rs[i] / n; am += as[i] / n
        x = (rs[i] < e ? rs[i] : e) / as[i]
        if (x < low) low = x
        if (x > high) high = x
      }
      printf "%.2f %.2f %.2f %.2f\n", rm, am, low, high
    }')
  slower=$(calc "%.3f" "($render_mean < $encode_fps ? $render_mean : $encode_fps)")
  echo "| encoding alone, default .avi (bench_video_recorder) | $(calc "%.1f" "$encode_fps") fps |"
  echo "| pipelined .avi / slower stage (target <= 1.1), $pairs alternating pairs | $(calc "%.2f" "$slower / $avi_mean") (render only $render_mean fps, .avi $avi_mean fps; pairs $low-$high) |"
fi
render_cpu=$(process_cpu_of render)
encoder_cpu=$(encoder_cpu_of avi)
if [ -n "$render_cpu" ] && [ -n "$encoder_cpu" ]; then
  # What the two stages ask of the cores: the render-only run's CPU time per frame plus the
  # encoder thread's, against all the cores for one render-only frame time.
  echo "| CPU ms per frame: render only (process) / encoder thread (.avi run) | $render_cpu / $encoder_cpu |"
  echo "| both stages' CPU against $(nproc) cores for one render-only frame | $(calc "%.2f" "($render_cpu + $encoder_cpu) / ($(nproc) * 1000 / $render_fps)") |"
fi
echo "| music against the replay clock, ${drift_seconds} s windowed run (target < 40 ms) | $drift |"
# Frames 15 000 (10 min) and 165 000 (110 min) at 25 fps.
echo "| two-hour fixture: still at 1:50:00 on disk, start-up and warm-up included (target < 3 s) | $(wall_of still_late) s (still at 0:00: $(wall_of still_start) s) |"
echo "| advancing, ms per frame step (stills at $early s and 6600 s; target < 0.02) | $(calc "%.4f" "($(wall_of still_late) - $(wall_of still_early)) * 1000 / ((6600 - $early) * 25)") |"
echo "| peak resident memory, still at $early s / at 6600 s (flat while advancing) | $(peak_of still_early) / $(peak_of still_late) MiB |"
