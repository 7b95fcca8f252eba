#!/bin/bash
# Installs the built package into a temporary root (dpkg -x) and starts the
# installed program the way the desktop menu does, from /, as an ordinary
# user (nobody when the test runs as root), in an X server of its own: the
# window comes up in Czech, "KONEC" ends the program at once, and the files
# are in the user's data folder.
#
#   installed_package_test.sh <hive-analyzer_VERSION_ARCH.deb> <VERSION>
set -u
deb=$1
version=$2
failures=0
ok() { echo "ok   $*"; }
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
check() {
    local what=$1
    shift
    if "$@"; then ok "$what"; else fail "$what"; fi
}

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
root=$work/root
dpkg -x "$deb" "$root" || { echo "FAIL dpkg -x $deb"; exit 1; }

# What the package holds.
bin=$root/usr/bin/hive-analyzer
doc=$root/usr/share/doc/hive-analyzer
desktop=$root/usr/share/applications/hive-analyzer.desktop
check "the program is installed" test -x "$bin"
check "the program is stripped" bash -c "! readelf -S '$bin' | grep -q '[.]symtab'"
check "the program is linked with BIND_NOW" bash -c "readelf -d '$bin' | grep -q 'BIND_NOW'"
check "the program uses fortified library calls" bash -c "nm -D '$bin' | grep -q '_chk@'"
# libpq is loaded only for a PostgreSQL journal, so the package names it itself.
check "the package depends on libpq5" bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libpq5'"
# The journal's magnitudes are compressed with zstd, linked: shlibdeps names it.
check "the package depends on libzstd1" bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libzstd1'"
check "the program does not link libpq at start" bash -c "! readelf -d '$bin' | grep -q 'libpq'"
check "the manual page is installed" bash -c "zcat '$root/usr/share/man/man1/hive-analyzer.1.gz' | grep -q '^.SH FILES'"
check "the copyright file is machine-readable" \
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "the changelog's latest entry is $version" \
    bash -c "zcat '$doc/changelog.gz' | head -1 | grep -q '^hive-analyzer ($version) '"
categories=$(sed -n 's/^Categories=//p' "$desktop")
main=0
for c in ${categories//;/ }; do
    case $c in
    AudioVideo | Audio | Video | Development | Education | Game | Graphics | Network | Office | \
        Science | Settings | System | Utility) main=$((main + 1)) ;;
    esac
done
check "the desktop entry has one main category ($categories)" test "$main" -eq 1

# The desktop entry's command line, with the installed program and without
# field codes.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
read -r -a command <<<"$exec_line"
check "the desktop entry starts hive-analyzer ($exec_line)" test "${command[0]}" = hive-analyzer
command[0]=$bin
args=()
for a in "${command[@]}"; do case $a in %?) ;; *) args+=("$a") ;; esac; done

home=$work/home
mkdir -p "$home" "$work/run"
if [ "$(id -u)" -eq 0 ]; then
    user=nobody
    chown -R nobody "$home" "$work/run"
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
else
    user=$(id -un)
    as_user=()
fi
chmod 700 "$work/run"

"${as_user[@]}" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
display=:$(head -1 "$work/display")
[ "$display" != ":" ] || { echo "FAIL Xvfb reported no display"; exit 1; }
x() { env DISPLAY="$display" xdotool "$@"; }

(cd / && exec "${as_user[@]}" env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$work/run" DISPLAY="$display" QT_QPA_PLATFORM=xcb "${args[@]}") &
app=$!

window=""
for _ in $(seq 150); do
    window=$(x search --onlyvisible --name analyz 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "FAIL the installed program shows no window"
    exit 1
fi
sleep 0.5
name=$(x getwindowname "$window")
check "the window's caption is Czech (\"$name\")" test "$name" = "Spektrální analyzér"
data=$home/.local/share/hive-analyzer
check "started from /, the program works in the user's data folder, as $user" \
    test "$(readlink "/proc/$app/cwd")" = "$data" -a "$(stat -c %U "/proc/$app")" = "$user"

eval "$(x getwindowgeometry --shell "$window")"
start=$(date +%s%N)
x mousemove $((X + 528 + 64)) $((Y + 520 + 12)) click 1
ended=0
for _ in $(seq 1000); do
    if ! kill -0 "$app" 2>/dev/null; then
        ended=1
        break
    fi
    sleep 0.01
done
elapsed=$((($(date +%s%N) - start) / 1000000))
wait "$app"
status=$?
app=""
check "\"KONEC\" ends the program with status 0 (after $elapsed ms)" test "$ended" -eq 1 -a "$status" -eq 0

check "the settings are in the user's data folder" test -s "$data/nastav.cfg"
check "the settings are nowhere else" \
    bash -c "[ -z \"\$(find '$home' / -xdev -maxdepth 1 -name nastav.cfg 2>/dev/null)\" ]"
check "the data folder belongs to $user" test "$(stat -c %U "$data")" = "$user"

if [ "$failures" -eq 0 ]; then echo "installed package: passed"; else echo "installed package: FAILED"; fi
[ "$failures" -eq 0 ]
