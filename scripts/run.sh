#!/bin/sh
# Installs what is missing, builds, and starts the analyser with its files in
# the user's data folder, as the desktop menu does (--data-dir DIR chooses
# another). Arguments go to the program (see: scripts/run.sh --help).
set -eu
cd "$(dirname "$0")/.."
for arg in "$@"; do
    case "$arg" in
    -h | --help | --help-all | -v | --version)
        # Answered by the program as it is, without building first.
        [ -x build/app/hive-analyzer ] || ./scripts/build.sh hive-analyzer
        exec ./build/app/hive-analyzer "$@"
        ;;
    esac
done
./scripts/build.sh hive-analyzer
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
hive-analyzer: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set).
It is a desktop program and needs a graphical session. On a machine without
one, run it in a virtual X server:
    xvfb-run -s "-screen 0 1024x768x24" ./build/app/hive-analyzer
MSG
    exit 1
fi
exec ./build/app/hive-analyzer --user-data "$@"
