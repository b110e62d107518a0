#!/usr/bin/env bash
# Sets up, builds and starts the window; a PATH given is scanned at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" -DOMBREL_TESTS=OFF
exec "$top/build/ombrel-disk" "$@"
