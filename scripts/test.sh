#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then the
# sanitizer builds and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure -j2

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer (any
# finding fails the test), without the long load loops.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRANE_SANITIZE=address,undefined -DVELTRANE_BUILD_BENCH=OFF
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2 -LE stress

# ThreadSanitizer over the engine, job and batch-command tests: the worker
# and the polling side share the job record through atomics only.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRANE_SANITIZE=thread -DVELTRANE_BUILD_GUI=OFF -DVELTRANE_BUILD_BENCH=OFF
cmake --build build-tsan -j2
ctest --test-dir build-tsan --output-on-failure -j2 -LE stress

# The fuzz targets (clang's libFuzzer) build and run a few seconds each.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRANE_BUILD_FUZZERS=ON -DVELTRANE_BUILD_TESTS=OFF -DVELTRANE_BUILD_BENCH=OFF
cmake --build build-fuzz -j2 --target fuzz_ini fuzz_pack fuzz_duration fuzz_media
fuzz/run.sh build-fuzz 5 build/test-media
