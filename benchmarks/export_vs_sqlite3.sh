#!/bin/sh
# `hive-analyzer export` of one colony's year against `sqlite3 -csv` writing
# the same rows with the same number of values (see export_baseline.cpp), in
# both layouts, from tables of REAL numbers (sqlite3 formats them) and of the
# export's own texts (sqlite3 only copies them). The two commands run in
# turn, RUNS pairs, their output thrown away; each pair's ratio of wall times
# is taken, and the ratios' min, median and max printed.
#
#   benchmarks/export_vs_sqlite3.sh BUILD JOURNAL COLONY [RUNS]
#
# JOURNAL: e.g. the year journal_bench leaves in HIVE_BENCH_DIR (year.sqlite).
set -eu
build=$1
journal=$2
colony=$3
runs=${4:-5}
flat=$(mktemp /tmp/hive-export-flat-XXXXXX)
trap 'rm -f "$flat" "$flat.real" "$flat.text"' EXIT
for numbers in real text; do
    "$build/benchmarks/export_baseline" "$journal" "$flat.$numbers" "$colony" "$numbers"
done

seconds() {
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

for numbers in real text; do
    for layout in wide long; do
        order=$([ "$layout" = wide ] && echo id || echo rowid)
        ratios=""
        i=0
        while [ "$i" -lt "$runs" ]; do
            a=$(seconds "$build/app/hive-analyzer" export --journal "$journal" \
                --colony "$colony" --layout "$layout")
            b=$(seconds sqlite3 -csv -header "$flat.$numbers" \
                "SELECT * FROM $layout ORDER BY $order")
            ratios="$ratios $(echo "$a $b" | awk '{ printf "%.3f", $1 / $2 }')"
            i=$((i + 1))
        done
        echo "$layout, $numbers table: export / sqlite3 -csv, min median max of $runs pairs:" \
            "$(echo "$ratios" | tr ' ' '\n' | sed '/^$/d' | sort -n |
                awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)], v[NR] }')"
    done
done
