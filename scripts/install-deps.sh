#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again:
# it only calls apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libepoxy-dev libegl-dev libegl1-mesa-dev libgl1-mesa-dri libgbm-dev
  libsdl2-dev
  glslang-dev glslang-tools spirv-tools spirv-cross libspirv-cross-c-shared-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libtinyxml2-dev libpng-dev libjpeg62-turbo-dev
  libstb-dev  # stb_image_write (PNG output)
  libfreetype-dev libfontconfig-dev fonts-liberation fontconfig
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils  # two monitors for the display test
  help2man dpkg-dev  # manual pages made from --help; dpkg-shlibdeps for make package
  clang libclang-rt-14-dev
  munge slurmctld slurmd slurm-client  # the farm test starts a one-node Slurm cluster
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
