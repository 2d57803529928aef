#!/bin/sh
# Host CPU used by the emulator while the guest idles at its prompt at 1x:
# starts build/kalomi on the built-in ROM of each model, lets it settle,
# then reads the process's user and system time from /proc over a window
# and prints it as a share of one host core.
#
# Usage: [DISK0=IMAGE] bench/timing/idle_cpu.sh [KALOMI [SECONDS [MODEL...]]]
# Defaults: build/kalomi, 60 seconds, models 1 3 4 4p. Runs in the X
# display of DISPLAY, or in a private Xvfb when DISPLAY is unset. With
# DISK0 the machine boots a copy of that floppy image in drive 0 (made in a
# scratch folder, so the original is never written) and idles at its DOS
# prompt, for instance DISK0=../shared/fixtures/lsdos631-master.dmk with
# model 4p; the settling wait before measuring then covers the boot.
set -eu

kalomi=${1:-build/kalomi}
seconds=${2:-60}
[ $# -gt 2 ] && shift 2 || set --
models=${*:-1 3 4 4p}
disk0=${DISK0:-}
settle=5
[ -n "$disk0" ] && settle=20

xvfb_pid=
work=$(mktemp -d)
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display and writes its number once it is ready. It
    # must not reset when its last client leaves: SDL's start-up opens the
    # display, closes it and opens it again.
    Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    while [ ! -s "$work/display" ]; do
        sleep 0.1
    done
    sleep 1
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
fi

# Clock ticks of user plus system time of a process (fields 14 and 15).
cpu_ticks() {
    sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'
}

hz=$(getconf CLK_TCK)
for model in $models; do
    # An empty configuration file keeps the user's settings out of the run.
    : >"$work/empty.t8c"
    set -- -model "$model"
    if [ -n "$disk0" ]; then
        cp "$disk0" "$work/disk0"
        chmod u+w "$work/disk0"
        set -- "$@" -disk0 "$work/disk0"
    fi
    SDL_AUDIODRIVER=dummy "$kalomi" "$@" "$work/empty.t8c" </dev/null >"$work/out" 2>&1 &
    pid=$!
    sleep "$settle"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "model $model: kalomi did not start:" >&2
        cat "$work/out" >&2
        continue
    fi
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v m="$model" -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
        'BEGIN { printf "model %-2s cpu %.2f%% of a core (%d ticks in %d s)\n", m, 100 * t / hz / s, t, s }'
done
