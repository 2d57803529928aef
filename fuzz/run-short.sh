#!/usr/bin/env bash
# Short libFuzzer run of one target, for CI and quick local checks.
#   fuzz/run-short.sh NAME SECONDS [BUILD_DIR]
# NAME is the target without its fuzz_ prefix or with it (load_cmd or
# fuzz_load_cmd); BUILD_DIR defaults to build-fuzz below the project root,
# configured with CC=clang CXX=clang++ -DKALOMI_FUZZ=ON. The seeds in
# fuzz/seeds/NAME start the corpus; fuzz/fuzz_NAME.options, where present,
# holds more libFuzzer flags, one per line ('#' starts a comment). Findings
# (crash-*, leak-*, timeout-*) are written to the current directory, also for
# targets that work in a scratch folder of their own; the exit status is
# libFuzzer's, non-zero on a finding.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 NAME SECONDS [BUILD_DIR]" >&2
  exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
name="${1#fuzz_}"
seconds="$2"
build="${3:-$root/build-fuzz}"
fuzzer="$build/fuzz_$name"

if [ ! -x "$fuzzer" ]; then
  echo "$0: no fuzz target $fuzzer (build with -DKALOMI_FUZZ=ON)" >&2
  exit 2
fi

corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
seeds="$root/fuzz/seeds/$name"
if [ -d "$seeds" ]; then
  cp "$seeds"/* "$corpus"/ 2>/dev/null || true
fi

flags=()
options="$root/fuzz/fuzz_$name.options"
if [ -f "$options" ]; then
  while read -r flag; do
    flag="${flag%%#*}"
    if [ -n "${flag// /}" ]; then
      flags+=("${flag// /}")
    fi
  done < "$options"
fi

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$PWD/" \
  ${flags[@]+"${flags[@]}"} "$corpus"
