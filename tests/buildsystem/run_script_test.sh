#!/bin/sh
# scripts/run.sh builds only when something changed since its last build, and
# otherwise starts the program at once. Run on a scratch tree holding the real
# script, a build step that records its calls and a program that records its
# start, so nothing of the real build is touched.
set -eu
source_dir=$1
scratch=$(mktemp -d)
calls=$(mktemp)
trap 'rm -rf "$scratch" "$calls"' EXIT
export CALLS="$calls"
mkdir -p "$scratch/scripts" "$scratch/app"
cp "$source_dir/scripts/run.sh" "$scratch/scripts/run.sh"
echo 'int main() {}' >"$scratch/app/main.cpp"
cat >"$scratch/scripts/build.sh" <<'BUILD'
#!/bin/sh
set -eu
cd "$(dirname "$0")/.."
echo build >>"$CALLS"
mkdir -p build/app
printf '#!/bin/sh\necho "started $*" >>"$CALLS"\n' >build/app/hive-analyzer
chmod +x build/app/hive-analyzer
BUILD
chmod +x "$scratch/scripts/build.sh"

fail=0
expect() { # expect WHAT CALLS...
    what=$1
    shift
    actual=$(tr '\n' ';' <"$calls")
    wanted=$(printf '%s;' "$@")
    if [ "$actual" = "$wanted" ]; then
        echo "ok: $what"
    else
        echo "FAIL: $what: calls were '$actual', expected '$wanted'"
        fail=1
    fi
    : >"$calls"
}
run() { DISPLAY=:0 "$scratch/scripts/run.sh" "$@" >/dev/null; }

: >"$calls"
run
expect "a first run builds" build "started --user-data"
run --data-dir x
expect "nothing changed: the program starts without building" "started --user-data --data-dir x"
sleep 1
touch "$scratch/app/main.cpp"
run
expect "a changed source is built first" build "started --user-data"
run
expect "then it starts at once again" "started --user-data"
sleep 1
echo '// new' >"$scratch/app/new.h"
run
expect "a new file is built first" build "started --user-data"
sleep 1
touch "$scratch/build/app/hive-analyzer"
run
expect "a program built by other means is checked by the build" build "started --user-data"
mkdir -p "$scratch/build-asan"
sleep 1
touch "$scratch/build-asan/x"
run
expect "other build folders do not count" "started --user-data"
exit $fail
