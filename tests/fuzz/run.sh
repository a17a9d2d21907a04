#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on, the server code coverage-instrumented) in
# build-fuzz, replays the committed corpus of each harness, then fuzzes each
# for a bounded time. New inputs go to build-fuzz/fuzz-work/<harness>, never
# into the committed corpus; a crash, hang or sanitizer report leaves its
# input there as crash-*, timeout-* or leak-* and fails the run.
#
#   tests/fuzz/run.sh               60 seconds per harness
#   FUZZ_SECONDS=600 tests/fuzz/run.sh
#   tests/fuzz/run.sh game_commands only that harness
#   FUZZ_CMAKE_FLAGS=-DWERROR=ON tests/fuzz/run.sh   more CMake options
set -euo pipefail
cd "$(dirname "$0")/../.."

SECONDS_EACH=${FUZZ_SECONDS:-60}
BUILD=${FUZZ_BUILD:-build-fuzz}
HARNESSES=("$@")
[ ${#HARNESSES[@]} -gt 0 ] || HARNESSES=(front_desk game_commands proxy messaggi)

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSANITIZE=address,undefined,fuzzer-no-link -DFUZZ=ON -DWITH_CLIENT=OFF -DBUILD_BENCH=OFF ${FUZZ_CMAKE_FLAGS:-} >/dev/null
cmake --build "$BUILD" --target "${HARNESSES[@]/#/fuzz_}"

for h in "${HARNESSES[@]}"; do
  corpus=tests/fuzz/corpus/$h
  work=$BUILD/fuzz-work/$h
  mkdir -p "$work"
  echo "== fuzz $h: replaying $corpus"
  "$BUILD/bin/fuzz_$h" -runs=0 "$corpus"
  echo "== fuzz $h: ${SECONDS_EACH}s"
  # -timeout: one input may take a while (a password hash, a 4 s end-of-match
  # pause), never this long.
  "$BUILD/bin/fuzz_$h" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/" "$work" "$corpus"
done
