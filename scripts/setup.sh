#!/usr/bin/env bash
# Installs every Debian package Kivra needs, then configures and builds it.
# Idempotent; runs as root (or through sudo) with no standard input.
#   scripts/setup.sh            # release build in ./build
#   BUILD_DIR=... CMAKE_ARGS="-DKIVRA_SANITIZE=ON" scripts/setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libcli11-dev libglm-dev libpugixml-dev
  libfreetype-dev libglfw3-dev libgl-dev libgl1-mesa-dri python3-glad
  portaudio19-dev libsndfile1-dev
  xvfb xauth gnugo fonts-dejavu-core python3 git
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja -DKIVRA_WERROR=ON ${CMAKE_ARGS:-}
cmake --build "$build_dir" --parallel "$(nproc)"
