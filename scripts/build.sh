#!/bin/sh
# Installs what is missing, configures and builds into build/.
#   scripts/build.sh [-DOPTION=VALUE ...] [TARGET ...]
# -D options go to the configure step (scripts/test.sh passes -DHIVE_WERROR=ON);
# without a target everything is built. The build's output (also kept in
# build/build.log) is shown only when it fails or takes longer than a few seconds.
# HIVE_JOBS in the environment sets the number of parallel jobs (default: all cores).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

options=""
targets=""
for arg in "$@"; do
    case "$arg" in
    -D*) options="$options $arg" ;;
    *) targets="$targets --target $arg" ;;
    esac
done

mkdir -p build
# shellcheck disable=SC2086
if ! cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $options >build/configure.log; then
    cat build/configure.log >&2
    exit 1
fi

log=build/build.log
pidfile=build/.build.pid
rm -f "$pidfile" "$log.shown"
: >"$log"

# Waits up to 5 s for the build; if it is still running then, shows its output
# from the start and follows it to its end.
follow_when_long() {
    i=0
    while [ "$i" -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
        if [ -s "$pidfile" ] && ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then return 0; fi
    done
    [ -s "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    kill -0 "$pid" 2>/dev/null || return 0
    : >"$log.shown"
    echo "Building in build/ ..." >&2
    exec tail -n +1 -s 0.2 -f --pid="$pid" "$log" >&2
}
follow_when_long &
follower=$!

status=0
# shellcheck disable=SC2016,SC2086
sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" \
    cmake --build build -j "${HIVE_JOBS:-$(nproc)}" $targets >"$log" 2>&1 || status=$?
wait "$follower" || true
if [ "$status" -ne 0 ] && [ ! -e "$log.shown" ]; then
    cat "$log" >&2
fi
rm -f "$pidfile" "$log.shown"
exit "$status"
