#!/usr/bin/env bash
# The stages of `make test`, overlapped so the two cores stay busy:
#   1. the services the browser suites start (tpv-server, aeat-bridge with its simulated AEAT,
#      thermal-printer-cli), at normal priority; beside them the client's packages (npm ci when
#      they changed) and its build, output to a log;
#   2. then, at once:
#      - the browser suites in the foreground: they mostly wait on the app's own timers, so
#        they leave most of the processor to the others;
#      - the client's typecheck and unit tests (their integration file starts a tpv-server, so
#        they wait for stage 1), output to a log printed when they end;
#      - the rest of the native tree (test executables, desktop host with the built client
#        packed in, benchmarks) at low priority ("nice 10": it takes what the tests leave), and
#        then ctest, output to logs printed at the end.
# The tests keep normal priority, so their time limits hold on a busy machine as before. Every
# stage runs even when another one failed (except what needs a failed build), and the script
# exits non-zero when any stage failed.
#   test-stages.sh BUILD_DIR JOBS        (the tree configured)
set -u

build_dir=${1:?test-stages.sh needs the build folder}
jobs=${2:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
timed=("bash" "$root/scripts/timed.sh")
low=(nice -n 10)
build_dir=$(cd "$build_dir" && pwd)
logs=$build_dir/test-logs
mkdir -p "$logs"
client=$root/client
has_client=false
[ -f "$client/package.json" ] && has_client=true
export TPV_BUILD_DIR=$build_dir

# Background jobs run in process groups of their own, so that stopping this script stops them
# and everything they started.
pids=()
stop_all() { for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null; done; }
trap stop_all EXIT
trap 'exit 130' INT TERM

# Runs "$@" in the background in its own process group; its pid is left in $last_pid.
background() {
  setsid "$@" &
  last_pid=$!
  pids+=("$last_pid")
}

# Prints a finished background job's log under a heading.
show_log() {
  echo
  echo "=== $1 (log: $2) ==="
  cat "$2"
}

status=0

# Stage 1: the client's packages (npm ci when they changed) and its build, beside the services.
if $has_client; then
  background bash -c 'make --no-print-directory -C "$1" client-deps && cd "$1/client" && exec "${@:2}"' - "$root" \
    "${timed[@]}" "client build" npm run build >"$logs/client-build.log" 2>&1
  client_build_pid=$last_pid
fi
"${timed[@]}" "service build" \
  cmake --build "$build_dir" -j "$jobs" --target tpv-server aeat-bridge thermal-printer-cli || status=1

# Stage 2. The desktop host packs client/dist into its binary: the client is built by now.
if $has_client; then
  wait "$client_build_pid" || status=1
  show_log "client packages and build" "$logs/client-build.log"
fi
echo "Building the rest of the native tree in the background, then ctest (logs: $logs)"
native_chain() {
  if ! "${timed[@]}" "native build (background)" "${low[@]}" cmake --build "$build_dir" -j "$jobs" >"$logs/native-build.log" 2>&1; then
    echo "The native build failed; ctest skipped." >>"$logs/native-build.log"
    return 1
  fi
  cd "$build_dir" && "${timed[@]}" "ctest" ctest --output-on-failure -j "$jobs" >"$logs/ctest.log" 2>&1
}
background bash -c "$(declare -f native_chain); $(declare -p timed low build_dir jobs logs); native_chain"
native_pid=$last_pid

if $has_client; then
  client_checks() {
    cd "$client" || return 1
    local failed=0
    "${timed[@]}" "client typecheck" npm run typecheck || failed=1
    "${timed[@]}" "client unit" npm run test:unit || failed=1
    return "$failed"
  }
  background bash -c "$(declare -f client_checks); $(declare -p timed low client); client_checks" >"$logs/unit.log" 2>&1
  unit_pid=$last_pid
  (cd "$client" && "${timed[@]}" "browser suites" npm run test:e2e) || status=1

  wait "$unit_pid" || status=1
  show_log "client typecheck and unit" "$logs/unit.log"
fi

native_status=0
wait "$native_pid" || native_status=1
if grep -q "ctest skipped" "$logs/native-build.log" 2>/dev/null; then
  show_log "native build" "$logs/native-build.log" >&2
else
  echo "Native build done (log: $logs/native-build.log)"
  show_log "ctest" "$logs/ctest.log"
fi
[ "$native_status" -eq 0 ] || status=1
trap - EXIT INT TERM
exit "$status"
