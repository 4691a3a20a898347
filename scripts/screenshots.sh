#!/usr/bin/env bash
# Renders the windows to PNG files for a look by eye.
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
#   BUILD_DIR  build folder to use (default: build)
#   OUT_DIR    where the pictures go (default: BUILD_DIR/screenshots)
# Two kinds of picture:
#   - widgets grabbed under Qt's offscreen platform by the window tests
#     (main_window_*.png, with a few media files listed, and
#     progress_dialog.png, during a real job);
#   - the real program started under a virtual X server, the whole screen
#     taken from the server's frame buffer (program_*.png).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(realpath -m "${2:-$build/screenshots}")
mkdir -p "$out"

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target veltrane veltrane_ui_main_tests veltrane_ui_jobs_media_tests -j2

# Window grabs: the media fixtures first, then the screenshot tests.
ctest --test-dir "$build" -R '^make_media$' --output-on-failure >/dev/null
VELTRANE_MEDIA_DIR=$(realpath "$build/test-media") VELTRANE_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen \
  "$build/tests/veltrane_ui_main_tests" --gtest_filter='*Screenshot*:*BackgroundAndListColours*' >/dev/null
VELTRANE_MEDIA_DIR=$(realpath "$build/test-media") VELTRANE_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen \
  "$build/tests/veltrane_ui_jobs_media_tests" --gtest_filter='*DialogDuringARealJob*' >/dev/null

# The real program under Xvfb. The server writes its screen as an XWD file
# into -fbdir; ffmpeg turns that into a PNG.
fb=$(mktemp -d)
trap 'rm -rf "$fb"' EXIT
xvfb-run -a -s "-screen 0 800x500x24 -fbdir $fb" bash -c '
  "$1" & pid=$!
  sleep "${VELTRANE_SHOT_DELAY:-3}"
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$2/Xvfb_screen0" "$3/program_start.png"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$(realpath "$build/bin/veltrane")" "$fb" "$out"

ls -1 "$out"
