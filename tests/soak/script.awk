# The soak script in ferrowane-script's text form, records in time order.
# FX 0-5 (one of each class) stay loaded for the whole run and are placed, restarted, driven by
# commands and given a new filter of every class in cycles of 24 s; FX 6-17 (each class twice)
# are shown and removed one by one during the first 50 s, so that unloading runs before the
# figures are first compared. (FX are loaded when the script starts, not at their records.)
# Every choice of a cycle follows its number modulo 7, so the whole show repeats every 168 s:
# whatever the drawing caches (programs for each combination of states) fill in one round is all
# they will ever hold, and later growth is a leak.
BEGIN {
  split("colour image screen video grid scene", fxs, " ")
  split("basic shader glow blur pixelate scanner rgb", filters, " ")
  print "0 WAVE_LEVELS levels=64,128,192,64,128,192"
  for (i = 1; i <= 6; ++i) printf "0 LOAD_FX file=\"%s.xml\"\n", fxs[i]
  for (round = 0; round < 2; ++round)
    for (i = 1; i <= 6; ++i) printf "0 LOAD_FX file=\"%s.xml\"\n", fxs[i]
  for (j = 0; j < 12; ++j) {
    id = 6 + j
    layer = 6 + j % 2
    printf "%d PLACE_ON_LAYER layer=%d id=%d\n", 2 + 4 * j, layer, id
    printf "%d CHANGE_FILTER id=%d file=\"%s.xml\"\n", 2 + 4 * j, id, filters[1 + j % 7]
    printf "%d REMOVE_FX id=%d\n", 5 + 4 * j, id
  }
  end = hours * 3600
  for (cycle = 0; 60 + 24 * cycle < end; ++cycle) {
    b = 60 + 24 * cycle
    p = cycle % 7
    for (i = 0; i < 6; ++i) printf "%d PLACE_ON_LAYER layer=%d id=%d\n", b, i, i
    for (k = 0; k < 7; ++k)
      printf "%g CHANGE_FILTER id=%d file=\"%s.xml\"\n", b + 1 + 3 * k, (k + p) % 6, filters[1 + k]
    printf "%g FX_COMMAND id=0 name=\"Jump\"\n", b + 4
    printf "%g FX_COMMAND id=5 name=\"Other\"\n", b + 5
    printf "%g RESTART_FX id=3\n", b + 6
    printf "%g FX_SPEED id=%d speed=%g\n", b + 7, p % 6, 0.5 + (p % 3) * 0.5
    printf "%g FILTER_OPACITY id=%d opacity=0.75\n", b + 8, (p + 1) % 6
    printf "%g WAVE_LEVELS levels=%d,%d,%d,0,0,0\n", b + 10, (p * 37) % 256, (p * 91) % 256, (p * 53) % 256
    printf "%g FILTER_COMMAND id=%d name=\"Out\"\n", b + 12, p % 6
    printf "%g FX_BLEND_MODE id=%d mode=%d\n", b + 14, (p + 2) % 6, p
    printf "%g FADE_OUT_LAYER layer=%d\n", b + 20, p % 6
  }
  printf "%d WAVE_LEVELS levels=0,0,0,0,0,0\n", end
}
