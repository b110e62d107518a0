#!/usr/bin/env bash
# Sets up, builds and starts the program on PATH (the current folder by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" -DOMBREL_TESTS=OFF
exec "$top/build/ombrel-scan" "${1:-.}"
