#!/usr/bin/env bash
# Installs what the build needs (Debian packages), then builds Kalomi into build/.
#   scripts/setup.sh          install and build
#   scripts/setup.sh --test   install, build and run the whole test suite headless
set -euo pipefail

cd "$(dirname "$0")/.."

# python3 and xfonts-base (the X11 misc-fixed fonts) regenerate the character
# sets from tools/fonts, which CI checks against src/video/trs_chars.cpp.
# libpng-dev writes screenshots and libx11-dev reaches the host clipboard.
packages=(build-essential cmake pkg-config libsdl1.2-dev libgtest-dev googletest pasmo
          clang libclang-rt-14-dev libz80ex-dev xvfb imagemagick python3 xfonts-base
          libpng-dev libx11-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

if [ "${1:-}" = "--test" ]; then
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 1800
fi
