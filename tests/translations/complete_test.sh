#!/bin/sh
# Every text of the program has its English: the .ts, brought up to date with
# the sources as `cmake --build build --target update_translations` would,
# holds no text without a translation, and lupdate found every text's context.
#
#   complete_test.sh <source dir> <lupdate> <lrelease> <ts file> <folders...>
set -eu
src=$1 lupdate=$2 lrelease=$3 ts=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/current.ts"
cd "$src"
"$lupdate" -silent -locations none -no-obsolete -source-language cs_CZ -target-language en \
    -I "$src" "$@" -ts "$work/current.ts" 2>"$work/warnings"
# A text lupdate cannot place is filed under a context the program never
# asks for, and shows in Czech whatever the language: every warning fails.
if [ -s "$work/warnings" ]; then
    cat "$work/warnings"
    echo "FAIL lupdate could not read every text's context (see above); spell the context out"
    exit 1
fi
report=$("$lrelease" "$work/current.ts" -qm "$work/current.qm")
echo "$report"
if echo "$report" | grep -q " 0 unfinished)" && ! echo "$report" | grep -q "untranslated"; then
    echo "every text has its English"
else
    echo "FAIL texts without English: run the update_translations target and translate them in $ts"
    grep -B2 'type="unfinished"' "$work/current.ts" | grep '<source>' || true
    exit 1
fi
