#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the windows to PNG files for a look by eye, and the README's two
# pictures (docs/main_window.png, docs/progress_dialog.png).
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
#   BUILD_DIR  build folder to use (default: build)
#   OUT_DIR    where the pictures go (default: BUILD_DIR/screenshots)
# Three kinds of picture:
#   - widgets grabbed under Qt's offscreen platform by the window tests, with
#     clips in ~/Videos/Holiday 2026 as a user keeps them (main_window_*.png;
#     progress_dialog.png during a real job; progress_dialog_<pack>.png and
#     main_window_<pack>.png in each of the six language packs);
#   - the real program started under a virtual X server with a window
#     manager, the whole screen taken from the server's frame buffer
#     (program_start.png).
# As root, the clips' home is /home/user in a mount namespace of its own
# (nothing outside it is touched); otherwise a temporary folder stands in.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(realpath -m "${2:-$build/screenshots}")
mkdir -p "$out"

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target veltrane veltrane_ui_main_tests veltrane_ui_jobs_media_tests -j2

ctest --test-dir "$build" -R '^make_media$' --output-on-failure >/dev/null
media=$(realpath "$build/test-media")
main_tests=$(realpath "$build/tests/veltrane_ui_main_tests")
jobs_tests=$(realpath "$build/tests/veltrane_ui_jobs_media_tests")

grabs() { # HOME_DIR
  local clips="$1/Videos/Holiday 2026"
  mkdir -p "$clips"
  export VELTRANE_MEDIA_DIR="$media" VELTRANE_SCREENSHOT_DIR="$out" VELTRANE_SCREENSHOT_CLIPS="$clips" \
    QT_QPA_PLATFORM=offscreen
  "$main_tests" --gtest_filter='*Screenshot*:*BackgroundAndListColours*:*EveryPackShowsItsTextsWhole*' >/dev/null
  "$jobs_tests" --gtest_filter='*DialogDuringARealJob*:*ReadAsSentencesInEveryPack*' >/dev/null
}
export -f grabs
export media out main_tests jobs_tests
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  unshare -m bash -c 'mount -t tmpfs tmpfs /home && mkdir -p /home/user && grabs /home/user'
else
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  grabs "$home"
fi
cp "$out/main_window_files.png" docs/main_window.png
cp "$out/progress_dialog.png" docs/progress_dialog.png

# The real program under Xvfb with openbox. The server writes its screen as
# an XWD file into -fbdir; ffmpeg turns that into a PNG.
fb=$(mktemp -d)
xvfb-run -a -s "-screen 0 800x500x24 -fbdir $fb" bash -c '
  openbox >/dev/null 2>&1 & wm=$!
  "$1" & pid=$!
  sleep "${VELTRANE_SHOT_DELAY:-3}"
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$2/Xvfb_screen0" "$3/program_start.png"
  kill "$pid" "$wm"; wait "$pid" 2>/dev/null || true
' _ "$(realpath "$build/bin/veltrane")" "$fb" "$out"
rm -rf "$fb"

ls -1 "$out"
