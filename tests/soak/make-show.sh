#!/usr/bin/env bash
# Writes the soak performance into DIR: every FX class on its layers (colour, image, screen
# copy, AVI video, cube grid, 3D scene) and every filter class (basic, shader, glow, blur,
# pixelate, scanner, RGB), in a loop of CYCLE seconds repeated for HOURS hours of performance
# time. The picture, the clip and the scene are made here (ffmpeg, ferrowane-scene), the script
# through ferrowane-script's text form.
#
#   tests/soak/make-show.sh BUILD DIR [HOURS]
set -euo pipefail
build=$1
dir=$2
hours=${3:-6}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$dir"
mkdir -p "$dir/effects/pictures" "$dir/effects/clips" "$dir/effects/world" "$dir/filters"

ffmpeg -loglevel error -f lavfi -i testsrc=size=128x128 -frames:v 1 "$dir/effects/pictures/test.png"
cp "$dir/effects/pictures/test.png" "$dir/effects/world/skin.png"
cp "$dir/effects/pictures/test.png" "$dir/filters/grain.png"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25 -t 4 -c:v mpeg4 -q:v 5 \
  "$dir/effects/clips/clip.avi"
"$build/ferrowane-scene" build "$here/scene.json" -o "$dir/effects/world/room.scn"

cat > "$dir/Rivet.xml" <<'XML'
<rivet>
  <script>soak.rvs</script>
  <avifps>25</avifps>
</rivet>
XML

fx() { printf '<layer><effect fxclass="%s">%s</effect></layer>\n' "$1" "$3" > "$dir/effects/$2.xml"; }
fx FXColor colour '<commands><command><name>Jump</name><command>SetTime</command><arg>1.5</arg></command></commands>'
fx FXImage image '<fxdir>pictures</fxdir><fxfile>test.png</fxfile>'
fx FXScreen screen ''
fx FXAviVideo video '<fxdir>clips</fxdir><fxfile>clip.avi</fxfile>'
fx FXCubeGrid grid ''
fx FXEscena3D scene '<fxdir>world</fxdir><fxfile>room.scn</fxfile><commands><command><name>Other</name><command>SetNextCamera</command></command></commands>'

filter() { printf '<filter filterclass="%s"><name>%s</name>%s</filter>\n' "$1" "$2" "$3" > "$dir/filters/$2.xml"; }
filter FilterBasic basic '<commands><command><name>Out</name><command>FadeOut</command></command></commands>'
filter FilterShader shader '<shader>tint.fx</shader><texture file="grain.png"/><var varclass="slider"><name>Tint</name><register>var3</register><value>0.5</value></var>'
filter FilterGlow glow ''
filter FilterBlur blur ''
filter FilterPixelate pixelate ''
filter FilterScanner scanner ''
filter FilterRGB rgb ''
cat > "$dir/filters/tint.fx" <<'FX'
float4 Tint : VAR3;
sampler Picture : register(s0);
sampler Grain : register(s1);
float4 Mix(float2 uv : TEXCOORD0) : COLOR
{
    return float4(tex2D(Picture, uv).rgb * (0.5 + Tint.x * tex2D(Grain, uv).g), 1);
}
technique T
{
    pass P0 { PixelShader = compile ps_2_0 Mix(); }
}
FX

awk -v hours="$hours" -f "$here/script.awk" | sort -s -g -k1,1 > "$dir/soak.txt"
"$build/ferrowane-script" build "$dir/soak.txt" -o "$dir/soak.rvs"
