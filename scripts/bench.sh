#!/usr/bin/env bash
# Runs the store benchmarks built in <build-dir> and prints their results,
# the ratios against the sqlite3 command-line tool and the targets.
#   bash scripts/bench.sh <build-dir> [extra Google Benchmark flags]
set -euo pipefail

build_dir=${1:-build-bench}
shift || true
bin="$build_dir/bin/tpv-benchmarks"
if [[ ! -x $bin ]]; then
  echo "No se encuentra $bin; compile antes el objetivo tpv-benchmarks." >&2
  exit 1
fi
if ! command -v "${TPV_SQLITE3:-sqlite3}" >/dev/null; then
  echo "Falta la herramienta sqlite3 (paquete sqlite3) para comparar." >&2
  exit 1
fi
exec "$bin" "$@"
