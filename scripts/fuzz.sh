#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while.
# FUZZ_SECONDS sets the time per target (default 30). Seeds come from tests/data/NAME
# for a target NAME_fuzz, when that folder exists; song_fuzz and module_fuzz get theirs from
# songfile_seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKLAR_FUZZ=ON -DKLAR_APP=OFF -DKLAR_TESTS=OFF -DKLAR_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

status=0
for target in build-fuzz/tests/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds=()
  [ -d "tests/data/${name%_fuzz}" ] && seeds=("tests/data/${name%_fuzz}")
  case "$name" in
    song_fuzz | module_fuzz)  # seeds come from a small generator
      mkdir "$corpus.seeds"
      build-fuzz/tests/fuzz/songfile_seeds "${name%_fuzz}" "$corpus.seeds"
      seeds+=("$corpus.seeds") ;;
  esac
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=0 "$corpus" "${seeds[@]}" >"$corpus.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -40 "$corpus.log"; status=1
  fi
  rm -rf "$corpus" "$corpus.log" "$corpus.seeds"
done
exit $status
