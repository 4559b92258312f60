#!/usr/bin/env python3
"""Writes the demo performance in the text form of ferrowane-script, on the beat grid.

  script.py LEVELS.txt OUT.txt

LEVELS.txt is what music.py measured; its levels become WAVE_LEVELS records, so the shaders
and the scene follow the music. Every other record falls on a beat, a half beat or a bar of
beat.py. Sections of four bars (8 s):

   0 intro      a colour layer through our shader filter (rings pulsing on the kick), the title
                fading in and out through filter commands
   8 images     a tiled image under a moving image whose blend mode runs through all seven
  16 video      the clip crossfades in over the tiles, through the RGB filter (channels split on
                the kick, jitter on the snare), tinted per bar, looped and played backwards
  24 cubes      the cube grid, circling camera, through the glow filter (effect, then mip-map)
  32 scene      the 3D scene: camera on a spline, a twisting torus, a core that the kick
                inflates, lights flashing on the beat, camera cuts by command
  40 breakdown  no drums: the scene slowed down through the three blurs
  48 pixels     the scene through the pixelate filter, then the scanner, the clip added on top
  56 screen     the screen layer pixelates and then glows the whole picture on the beat
  64 finale     everything back once more, the title returns, every layer fades out
"""
import math
import sys

import beat

# FX ids follow the order of the LOAD_FX records.
FX = ["sky.xml", "title.xml", "tiles.xml", "rings.xml", "clip.xml", "cubes.xml", "world.xml",
      "screen.xml", "clip.xml"]
SKY, TITLE, TILES, RINGS, CLIP, CUBES, WORLD, SCREEN, CLIP2 = range(len(FX))

records = []  # (time, order, text)


def at(time, text):
    records.append((round(time, 4), len(records), text))


def place(t, layer, fx):
    at(t, "PLACE_ON_LAYER layer=%d id=%d" % (layer, fx))


def fade_out(t, layer):
    at(t, "FADE_OUT_LAYER layer=%d" % layer)


def fx_var(t, fx, var, value, cls=-1, index=0):
    at(t, "FX_OBJECT_VARIABLE id=%d class=%d index=%d var=%d value=%s" % (fx, cls, index, var, value))


def filter_var(t, fx, var, value):
    at(t, "FILTER_VARIABLE id=%d var=%d value=%s" % (fx, var, value))


def f(x):
    return "float:%g" % x


def text(s):
    return 'text:"%s"' % s


ON, OFF = "hex:01000000", "hex:00000000"


def colour(t, fx, rgb):
    for var, v in enumerate(rgb):
        fx_var(t, fx, var, f(v))


def intro():
    for fx in FX:
        at(0, 'LOAD_FX file="%s"' % fx)
    at(0, 'CHANGE_FILTER id=%d file="waves.xml"' % SKY)
    place(0, 0, SKY)
    skies = [(0.05, 0.07, 0.22), (0.16, 0.05, 0.24), (0.03, 0.17, 0.2), (0.2, 0.04, 0.1)]
    for b in range(beat.BARS):
        colour(beat.bar(b), SKY, skies[b % 4])
        filter_var(beat.bar(b), SKY, 2, f((b % 8) / 8.0))  # the rings' hue turns every bar
    filter_var(0, SKY, 0, f(0.3))
    filter_var(0, SKY, 1, f(0.6))
    # The title: 512 x 160 in the middle of its 512 x 512 target, drifting up a little.
    fx_var(0, TITLE, 2, text("176"), cls=0)
    fx_var(0, TITLE, 4, text("-6"), cls=0)
    at(0, 'CHANGE_FILTER id=%d file="basic.xml"' % TITLE)
    at(0, 'FILTER_COMMAND id=%d name="FadeOut"' % TITLE)  # invisible until it fades in
    place(0.5, 3, TITLE)
    at(beat.bar(1), 'FILTER_COMMAND id=%d name="FadeIn"' % TITLE)
    filter_var(beat.bar(2), SKY, 1, f(1.0))
    at(beat.bar(3) + 1.5, 'FILTER_COMMAND id=%d name="FadeOut"' % TITLE)
    fade_out(beat.bar(4) - 0.25, 3)


def images():
    t0 = beat.section_start("images")
    fx_var(t0, TILES, 0, "int:3", cls=0)  # Fill
    at(t0, 'CHANGE_FILTER id=%d file="basic.xml"' % TILES)
    place(t0, 1, TILES)
    for b in range(16):  # opacity breathes with the beat
        at(t0 + b * beat.BEAT, "FILTER_OPACITY id=%d opacity=0.7" % TILES)
        at(t0 + (b + 0.5) * beat.BEAT, "FILTER_OPACITY id=%d opacity=0.45" % TILES)
    fx_var(t0, RINGS, 1, text("-40"), cls=0)
    fx_var(t0, RINGS, 2, text("96"), cls=0)
    fx_var(t0, RINGS, 3, text("70"), cls=0)
    place(t0, 2, RINGS)
    # All seven blend modes, most for a second; the two that black out the picture around the
    # image for half a second; then additive again.
    for start, mode in [(0, 0), (1, 1), (2, 2), (3, 3), (4, 4), (4.5, 5), (5, 6), (6, 1)]:
        at(t0 + start, "FX_BLEND_MODE id=%d mode=%d" % (RINGS, mode))
    at(t0 + 4 * beat.BAR / 2, "RESTART_FX id=%d" % RINGS)


def video():
    t0 = beat.section_start("video")
    at(t0 - 0.25, 'CHANGE_FILTER id=%d file="rgb.xml"' % CLIP)
    at(t0 - 0.25, "FILTER_OPACITY id=%d opacity=0.9" % CLIP)
    place(t0, 1, CLIP)  # crossfades from the tiles
    fade_out(t0, 2)
    at(t0 + 4, "REMOVE_FX id=%d" % TILES)  # long faded out
    tints = [(1, 1, 1), (1, 0.6, 0.9), (0.6, 0.9, 1), (1, 1, 0.6)]
    for b in range(4):
        colour(t0 + beat.bar(b), CLIP, [1, 1, 1])
        for var, v in enumerate(tints[b]):
            fx_var(t0 + beat.bar(b), CLIP, var + 1, f(v))
        for q in range(4):
            t = t0 + beat.bar(b) + q * beat.BEAT
            filter_var(t, CLIP, 0, f(1.0))
            filter_var(t + beat.BEAT / 2, CLIP, 0, f(0.15))
            filter_var(t, CLIP, 1, f(0.5 if q % 2 else 0.0))
            if q in (1, 3):
                filter_var(t, CLIP, 2, f(0.4))
                filter_var(t + beat.BEAT / 4, CLIP, 2, f(0.0))
    fx_var(t0 + beat.bar(2), CLIP, 4, f(0.25))  # loop the middle half of the clip...
    fx_var(t0 + beat.bar(2), CLIP, 5, f(0.75))
    at(t0 + beat.bar(2), "FX_SPEED id=%d speed=-1" % CLIP)  # ...backwards
    at(t0 + beat.bar(3), "FX_SPEED id=%d speed=1.5" % CLIP)
    fx_var(t0 + beat.bar(3), CLIP, 4, f(0))
    fx_var(t0 + beat.bar(3), CLIP, 5, f(1))


def cube_camera(t0, bars, radius=0.2, height=0.95):
    for e in range(bars * 8):
        a = 2 * math.pi * e / (bars * 8)
        t = t0 + e * beat.BEAT / 2
        fx_var(t, CUBES, 1, f(0.5 + radius * math.sin(a)))
        fx_var(t, CUBES, 2, f(0.5 - radius * math.cos(a)))
        fx_var(t, CUBES, 3, f(height - 0.05 * math.sin(2 * a)))


def cubes():
    t0 = beat.section_start("cubes")
    at(t0 - 0.25, 'CHANGE_FILTER id=%d file="glow.xml"' % CUBES)
    at(t0, "FX_BLEND_MODE id=%d mode=1" % CUBES)
    at(t0, "FILTER_OPACITY id=%d opacity=0.85" % CUBES)
    place(t0, 2, CUBES)
    cube_camera(t0, 4)
    fade_out(t0 + beat.bar(1), 1)
    for q in range(16):
        t = t0 + q * beat.BEAT
        filter_var(t, CUBES, 1, f(1.0))
        filter_var(t + beat.BEAT / 2, CUBES, 1, f(0.55))
    filter_var(t0 + beat.bar(2), CUBES, 0, "int:0")  # from the effect glow to the mip-map glow


def scene():
    t0 = beat.section_start("scene")
    at(t0 - 0.25, 'CHANGE_FILTER id=%d file="basic.xml"' % WORLD)
    place(t0, 3, WORLD)
    fade_out(t0 + beat.bar(1), 2)
    fx_var(t0, WORLD, 3, "int:2", cls=0, index=0)  # the torus twists (MorphY)
    fx_var(t0, WORLD, 4, f(1.0), cls=0, index=0)
    fx_var(t0, WORLD, 7, f(0.12), cls=0, index=0)
    fx_var(t0, WORLD, 8, f(0.06), cls=0, index=0)
    fx_var(t0, WORLD, 2, text("1"), cls=0, index=1)  # the core follows the kick level
    fx_var(t0, WORLD, 1, ON, cls=0, index=1)
    fx_var(t0 + beat.bar(2), WORLD, 3, "int:1", cls=0, index=0)  # then breathes (MorphA)
    fx_var(t0 + beat.bar(2), WORLD, 4, f(0.4), cls=0, index=0)
    fx_var(t0 + beat.bar(2), WORLD, 6, f(0.3), cls=0, index=0)
    fx_var(t0 + beat.bar(2), WORLD, 7, f(0.25), cls=0, index=0)
    fx_var(t0 + beat.bar(2), WORLD, 8, f(0.3), cls=0, index=0)
    at(t0 + beat.bar(2), 'FX_COMMAND id=%d name="Close"' % WORLD)
    at(t0 + beat.bar(3), 'FX_COMMAND id=%d name="Wide"' % WORLD)
    for q in range(16):
        t = t0 + q * beat.BEAT
        fx_var(t, WORLD, 0, f(1.8), cls=1, index=0)
        fx_var(t + beat.BEAT / 2, WORLD, 0, f(1.0), cls=1, index=0)


def breakdown():
    t0 = beat.section_start("breakdown")
    at(t0, "FX_SPEED id=%d speed=0.5" % WORLD)
    # The blur, pixelate and scanner filters draw their whole picture opaque: added, the
    # scene's black background lets the layers below show through.
    at(t0, "FX_BLEND_MODE id=%d mode=1" % WORLD)
    at(t0, 'CHANGE_FILTER id=%d file="blur.xml"' % WORLD)
    filter_var(t0, WORLD, 0, "int:0")  # doubling zoom blur
    filter_var(t0, WORLD, 2, f(1.0))
    filter_var(t0, WORLD, 8, f(0.6))
    filter_var(t0 + beat.bar(1), WORLD, 0, "int:1")  # stepped zoom blur
    filter_var(t0 + beat.bar(1), WORLD, 2, f(0.6))
    filter_var(t0 + beat.bar(2) + 1, WORLD, 0, "int:2")  # box blur
    filter_var(t0 + beat.bar(2) + 1, WORLD, 8, f(0.9))
    filter_var(t0, SKY, 0, f(1.0))
    filter_var(t0 + beat.bar(4), SKY, 0, f(0.3))


def pixels():
    t0 = beat.section_start("pixels")
    at(t0, "FX_SPEED id=%d speed=1" % WORLD)
    at(t0, 'CHANGE_FILTER id=%d file="pixelate.xml"' % WORLD)
    for q in range(8):
        t = t0 + q * beat.BEAT
        for k, v in enumerate([0.85, 0.7, 0.55, 0.4]):
            filter_var(t + k * beat.BEAT / 4, WORLD, 1, f(v))
    at(t0 + beat.bar(2), 'CHANGE_FILTER id=%d file="scanner.xml"' % WORLD)
    at(t0, 'CHANGE_FILTER id=%d file="basic.xml"' % CLIP2)
    at(t0, "FX_BLEND_MODE id=%d mode=1" % CLIP2)
    at(t0, "FILTER_OPACITY id=%d opacity=0.35" % CLIP2)
    place(t0, 1, CLIP2)


def screen():
    t0 = beat.section_start("screen")
    at(t0, 'CHANGE_FILTER id=%d file="basic.xml"' % WORLD)
    at(t0, "FX_BLEND_MODE id=%d mode=0" % WORLD)
    place(t0, 7, SCREEN)
    fx_var(t0, SCREEN, 2, ON)
    for q in range(8):
        t = t0 + q * beat.BEAT
        fx_var(t, SCREEN, 3, f(0.8))
        fx_var(t + beat.BEAT / 4, SCREEN, 3, f(0.55))
        fx_var(t + beat.BEAT / 2, SCREEN, 3, f(0.25))
    fx_var(t0 + beat.bar(2), SCREEN, 2, OFF)
    fx_var(t0 + beat.bar(2), SCREEN, 0, ON)
    for q in range(8):
        t = t0 + beat.bar(2) + q * beat.BEAT
        fx_var(t, SCREEN, 1, f(1.0))
        fx_var(t + beat.BEAT / 2, SCREEN, 1, f(0.4))
    fade_out(t0 + beat.bar(1), 1)
    at(t0 + beat.bar(2), "REMOVE_FX id=%d" % CLIP2)
    fx_var(t0, RINGS, 1, text("100"), cls=0)
    fx_var(t0, RINGS, 3, text("0"), cls=0)
    at(t0, "FX_BLEND_MODE id=%d mode=1" % RINGS)
    place(t0, 2, RINGS)


def finale():
    t0 = beat.section_start("finale")
    fade_out(t0, 7)
    place(t0, 2, CUBES)  # crossfades from the rings
    cube_camera(t0, 4, radius=0.26, height=0.9)
    filter_var(t0, CUBES, 0, "int:1")
    for q in range(12):
        t = t0 + q * beat.BEAT
        filter_var(t, CUBES, 1, f(1.0))
        filter_var(t + beat.BEAT / 2, CUBES, 1, f(0.55))
    at(t0, 'FX_COMMAND id=%d name="Close"' % WORLD)
    at(t0 + beat.bar(1), 'FX_COMMAND id=%d name="Wide"' % WORLD)
    fx_var(t0, TITLE, 2, text("300"), cls=0)
    fx_var(t0, TITLE, 4, text("0"), cls=0)
    place(t0 + beat.bar(1), 4, TITLE)
    at(t0 + beat.bar(1), 'FILTER_COMMAND id=%d name="FadeIn"' % TITLE)
    fade_out(t0 + beat.bar(3), 2)
    fade_out(t0 + beat.bar(3) + 0.5, 3)
    at(t0 + beat.bar(3) + 1.0, 'FILTER_COMMAND id=%d name="FadeOut"' % TITLE)
    fade_out(t0 + beat.bar(3) + 1.5, 0)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    for part in (intro, images, video, cubes, scene, breakdown, pixels, screen, finale):
        part()
    with open(sys.argv[1]) as levels:
        for line in levels:
            if line.startswith("#"):
                continue
            fields = line.split()
            at(float(fields[0]), "WAVE_LEVELS levels=%s" % ",".join(fields[1:]))
    # The replay ends with the last record: half a second after the music's last chord.
    at(beat.LENGTH + 0.5, "WAVE_LEVELS levels=0,0,0,0,0,0")
    with open(sys.argv[2], "w") as out:
        out.write("# The bundled demo performance, written by tools/demo-media/script.py from the\n"
                  "# beat grid of the music (120 BPM, a bar every 2 s); do not edit by hand: run\n"
                  "# tools/demo-media/build.sh. FX ids follow the LOAD_FX records:\n#  ")
        out.write(", ".join("%d %s" % (i, n) for i, n in enumerate(FX)) + "\n")
        sections = __doc__.split("Sections of four bars (8 s):\n")[1]
        for line in sections.split("\n"):
            if line.strip():
                out.write("# " + line.rstrip() + "\n")
        for time, _, record in sorted(records):
            out.write("%s %s\n" % (("%.4f" % time).rstrip("0").rstrip("."), record))


if __name__ == "__main__":
    main()
