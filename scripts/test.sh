#!/usr/bin/env bash
# Sets up, builds and runs every test: once as built for use, once more with the
# address and undefined-behaviour sanitizers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
BUILD_DIR="$top/build" "$top/scripts/build.sh" -DOMBREL_WERROR=ON -DOMBREL_TESTS=ON
(cd "$top/build" && ctest --output-on-failure)
BUILD_DIR="$top/build-sanitize" BUILD_TYPE=Debug "$top/scripts/build.sh" \
  -DOMBREL_WERROR=ON -DOMBREL_TESTS=ON -DOMBREL_SANITIZE=ON -DOMBREL_BENCH=OFF
(cd "$top/build-sanitize" && ctest --output-on-failure)
