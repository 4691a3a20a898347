#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test; then the
# sanitizer builds and a short run of every fuzz target. The builds are the
# presets of CMakePresets.json. VELTRANE_WERROR=ON (as CI sets it) makes
# every warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
werror=-DVELTRANE_WERROR=${VELTRANE_WERROR:-OFF}

cmake --preset default "$werror"
cmake --build --preset default
ctest --preset default

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer (any
# finding fails the test), without the long load loops.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake --preset asan "$werror"
cmake --build --preset asan
ctest --preset asan

# ThreadSanitizer over the engine, job and batch-command tests: the worker
# and the polling side share the job record through atomics only.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake --preset tsan "$werror"
cmake --build --preset tsan
ctest --preset tsan

# The fuzz targets (clang's libFuzzer) build and run a few seconds each; the
# media target starts from the fixtures, its kept hostile inputs and the real
# files of tests/data/real. A finding is copied into fuzz/regressions.
cmake --preset fuzz "$werror"
cmake --build --preset fuzz
fuzz/run.sh build-fuzz 5 build/test-media
