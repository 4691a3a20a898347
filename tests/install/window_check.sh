#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Run by install_lib.sh's window_shows on an X display: starts the window
# program through LINK, waits (a minute at most) for its window to show, then
# checks the window's title and the program file behind the link.
# Usage: window_check.sh LINK EXE [RUNNER...]
set -euo pipefail
link=$1 exe=$2; shift 2
log=$(mktemp)
"$@" "$link" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; rm -f "$log"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$log" >&2; exit 1; }

window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1) \
  || fail "no window of $link appeared"
title=$(xdotool getwindowname "$window")
[ "$title" = "Veltrane 13.1" ] || fail "the window is titled '$title'"
[ "$(readlink "/proc/$pid/exe")" = "$exe" ] || fail "$link runs $(readlink "/proc/$pid/exe")"
kill -0 "$pid" 2>/dev/null || fail "$link ended"
echo "window of $link shown: $title"
