#!/bin/sh
# Installs what is missing, builds, and starts the analyser with its files in
# the user's data folder, as the desktop menu does (--data-dir DIR chooses
# another). Arguments go to the program (see: scripts/run.sh --help).
set -eu
cd "$(dirname "$0")/.."
program=build/app/hive-analyzer
stamp=build/.run-stamp

# The build is current when nothing outside the build folders and .git has
# changed since the last build made through here; then the program starts at
# once, without the package check, the configure step and make's own walk.
build_is_current() {
    [ -x "$program" ] && [ -f "$stamp" ] && [ "$stamp" -nt "$program" ] || return 1
    newer=$(find . \( -path ./.git -o -path './build*' \) -prune -o \
        -newer "$stamp" \( -type f -o -type l \) -print -quit 2>/dev/null)
    [ -z "$newer" ]
}

build_program() {
    build_is_current && return 0
    ./scripts/build.sh hive-analyzer
    touch "$stamp"
}

for arg in "$@"; do
    case "$arg" in
    -h | --help | --help-all | -v | --version)
        # Answered by the program as it is, without building first.
        [ -x "$program" ] || build_program
        exec "./$program" "$@"
        ;;
    esac
done
build_program
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
hive-analyzer: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set).
It is a desktop program and needs a graphical session. On a machine without
one, run it in a virtual X server:
    xvfb-run -s "-screen 0 1024x768x24" ./build/app/hive-analyzer
MSG
    exit 1
fi
exec "./$program" --user-data "$@"
