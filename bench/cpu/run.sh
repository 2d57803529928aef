#!/bin/sh
# CPU benchmark: the instruction exerciser on kalomi-cpm and on the z80ex
# peer, one after the other, then both times and their ratio.
# Usage: bench/cpu/run.sh [BUILD_DIR]   (default: build in the project)
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
program=$root/../shared/fixtures/zexdoc.com

for tool in kalomi-cpm z80ex-cpm; do
    if [ ! -x "$build/$tool" ]; then
        echo "missing $build/$tool (build the targets kalomi-cpm and z80ex-cpm first)" >&2
        exit 1
    fi
done
if [ ! -f "$program" ]; then
    echo "missing fixture $program" >&2
    exit 1
fi

# Runs one tool and prints its "tstates N seconds S MHz M" line.
measure() {
    report=$("$build/$1" "$program" 2>&1 >/dev/null) || {
        echo "$1 failed: $report" >&2
        exit 1
    }
    printf '%s\n' "$report" | grep '^tstates '
}

kalomi=$(measure kalomi-cpm)
peer=$(measure z80ex-cpm)
echo "kalomi-cpm: $kalomi"
echo "z80ex-cpm:  $peer"
echo "$kalomi" "$peer" | awk '{ printf "time ratio kalomi/z80ex: %.3f\n", $4 / $10 }'
