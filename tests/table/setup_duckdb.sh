#!/usr/bin/env bash
# Installs DuckDB's node package, which the table export's test reads its
# files back with, into a cache folder outside the repository, only when it is
# not there yet; prints that folder.
set -euo pipefail
dir=${XDG_CACHE_HOME:-$HOME/.cache}/ombrel-disk/node
if [[ ! -f "$dir/node_modules/@duckdb/node-api/package.json" ]]; then
  command -v node >/dev/null 2>&1 || { echo "node is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
  command -v npm >/dev/null 2>&1 || { echo "npm is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
  mkdir -p "$dir"
  if ! npm install --prefix "$dir" --no-audit --no-fund @duckdb/node-api >&2; then
    echo "npm could not install @duckdb/node-api (no network?)" >&2
    exit 1
  fi
fi
printf '%s\n' "$dir"
