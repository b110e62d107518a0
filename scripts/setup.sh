#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
#   scripts/setup.sh          what building, running and testing need
#   scripts/setup.sh --bench  also the commands the benchmarks compare against
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libtbb-dev
  libssl-dev
  nlohmann-json3-dev
  libgtest-dev
  libicu-dev
  libfribidi-dev
  libbenchmark-dev
  ntfs-3g
  # compressed scan files; their tests read and write them with the analyzers that share the format
  zlib1g-dev libzstd-dev ncdu gdu
  # the window: toolkit, fonts that cover every text, desktop services
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libfreetype-dev libfontconfig-dev libglib2.0-dev
  fonts-dejavu-core fonts-symbola fonts-noto-cjk pkexec
  # the window's end-to-end test: a virtual display with software OpenGL
  xvfb libgl1-mesa-dri libglx-mesa0 xdotool imagemagick
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(time hyperfine coreutils openssl jdupes fdupes rmlint)
fi

missing=()
# The table export's test reads its files back with DuckDB's node package. A
# node and npm installed otherwise (the machine's own) do; Debian's npm
# conflicts with them.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
for p in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: cannot install them: run this script as root, or install sudo" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get update -q; then
  echo "setup: apt-get update failed; check the network and the package sources" >&2
  exit 1
fi
if ! "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  echo "setup: could not install: ${missing[*]}" >&2
  exit 1
fi
