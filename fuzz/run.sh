#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzz target of a fuzzer build for a while.
# Usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET MEDIA_DIR [TARGET...]
# Each target keeps a growing corpus in BUILD_DIR/corpus/NAME, seeded from
# the shipped language packs (INI targets), a few time texts (duration) or
# the small media fixtures of MEDIA_DIR (media). It also reads, never writes,
# the kept inputs of fuzz/regressions/NAME, which the test suite replays:
# for media, the hostile files of make_media_seeds.sh there, and the real
# files of tests/data/real (read in place, not copied).
# A crash, hang or leak fails the run; its input, written to
# BUILD_DIR/artifacts, is copied into fuzz/regressions/NAME, so that it is
# replayed from then on once committed (the replay fails until the fault is
# fixed).
# FUZZ_FLAGS adds libFuzzer options (for example -max_len=16384 -jobs=2).
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR SECONDS MEDIA_DIR [TARGET...]}
seconds=${2:?seconds per target}
media=${3:?media fixtures folder}
shift 3
targets=("$@")
read -ra flags <<< "${FUZZ_FLAGS:-}"
[ ${#targets[@]} -gt 0 ] || targets=(ini pack duration media)
src=$(cd "$(dirname "$0")/.." && pwd)

seed() { # seed NAME: fills the corpus folder the first time
  local name=$1 corpus=$build/corpus/$1
  [ -d "$corpus" ] && return 0
  mkdir -p "$corpus"
  case $name in
    ini|pack) cp "$src"/languages/*.ini "$corpus"/ ;;
    duration) local i=0
      for t in "00:00:03.000" "01:02:03.456" "100:30:00.000" " -1:+2:3.4" "99999999999:0:0.999"; do
        printf '%s' "$t" > "$corpus/time$((i++))"
      done ;;
    media) find "$media" -maxdepth 1 -type f -size -200k ! -name 'tmp.*' -exec cp {} "$corpus"/ \; ;;
  esac
}

# Scratch files live in memory where possible: the settings write syncs its
# file to disk, which would otherwise set the pace.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
mkdir -p "$build/artifacts"
for name in "${targets[@]}"; do
  seed "$name"
  extra=()
  [ -d "$src/fuzz/regressions/$name" ] && extra+=("$src/fuzz/regressions/$name")
  [ "$name" = media ] && extra+=("$src/tests/data/real")
  echo "== fuzz_$name for ${seconds}s"
  log=$build/artifacts/$name.log
  rc=0
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 "${flags[@]}" \
    -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" "${extra[@]}" > "$log" 2>&1 || rc=$?
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|SUMMARY|Test unit written)' "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log"
    # Kept under the name libFuzzer gave it (crash-, leak-, timeout-, oom-
    # and its hash): a second find of the same input overwrites nothing new.
    sed -n 's/.*Test unit written to //p' "$log" | while read -r unit; do
      kept=$src/fuzz/regressions/$name/${unit##*/$name-}
      mkdir -p "${kept%/*}" && cp "$unit" "$kept"
      echo "kept $kept: commit it (and re-run cmake if its folder is new) to replay it in the tests"
    done
    echo "fuzz_$name failed"
    exit 1
  fi
done
