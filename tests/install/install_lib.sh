# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by install_test.sh and package_test.sh (sourced, not run): a scratch
# folder, failure reports, an ordinary user to run as, the window seen on an
# X display, and the choices the window remembers in an installed program
# folder.
# shellcheck shell=bash

lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d)
chmod 755 "$work"  # parts may run as another user
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Who runs the programs under test; as_ordinary_user may change it.
runner=() runner_id=$(id -u)
homes=0

# A fresh home folder of the runner; "read-only" takes the write right away.
make_home() {  # [read-only]
  local home=$work/home-$((++homes))
  mkdir "$home"
  chown "$runner_id" "$home"
  [ "${1:-}" != read-only ] || chmod 555 "$home"
  home_dir=$home
}

# Starts the window program through LINK on a fresh X display, as the runner
# with a fresh home, waits for its window and checks its title and that it
# runs the file EXE; then ends it.
window_shows() {  # LINK EXE
  make_home
  # -ac: a runner that cannot read the display's cookie may still connect.
  # In a sanitizer build: libxkbcommon-x11 hands strndup a keymap name without
  # a terminator, which strict string checks flag in every program on X.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0 \
  xvfb-run -a -s "-ac -screen 0 1280x1024x24" "$lib_dir/window_check.sh" "$1" "$2" \
    "${runner[@]}" env -u XDG_CONFIG_HOME HOME="$home_dir" \
    || fail "the window program through $1"
}

# Sets runner: the command prefix that runs a program as an ordinary user, for
# whom a read-only folder is read-only (chmod does not stop root, so as root
# that is the user nobody). Exits 77 (skipped) when there is no such user.
# For nobody, copies TESTS and the media into the scratch folder, since the
# build tree may be in a folder only root can enter, and sets tests and
# VELTRANE_MEDIA_DIR to the copies.
as_ordinary_user() {  # TESTS
  tests=$1
  [ "$runner_id" -ne 0 ] && return 0
  command -v setpriv >/dev/null || { echo "SKIP: root without setpriv"; exit 77; }
  echo "running as root: the settings checks run as the user nobody"
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups --) runner_id=65534
  mkdir "$work/nobody"
  cp "$tests" "$work/nobody/"
  cp -r "$VELTRANE_MEDIA_DIR" "$work/nobody/media"
  chmod -R a+rX "$work/nobody"
  tests=$work/nobody/$(basename "$tests")
  export VELTRANE_MEDIA_DIR=$work/nobody/media
}

# One case of the installed-settings tests, as the runner, with HOME and the
# base-directory variable the way a fresh login has them.
settings_case() {  # CASE FOLDER [read-only home]
  make_home "${3:-}"
  "${runner[@]}" env -u XDG_CONFIG_HOME HOME="$home_dir" VELTRANE_INSTALLED_FOLDER="$2" \
    QT_QPA_PLATFORM=offscreen "$tests" --gtest_filter="InstalledSettings.$1" >"$work/case.log" 2>&1 \
    || { cat "$work/case.log"; fail "installed settings, $1 (program folder $2)"; }
  # Neither skipped nor left out by a misspelt name.
  grep -q '^\[  PASSED  \] 1 test\.$' "$work/case.log" \
    || { cat "$work/case.log"; fail "installed settings, $1 did not run"; }
  echo "installed settings, $1: passed"
}

# The program folder FOLDER as a system install has it (read-only for the
# user): the choices are kept in the user's own file when the home can be
# written, and nowhere when it cannot; the window works either way.
read_only_settings_checks() {  # FOLDER
  [ "$runner_id" -eq 0 ] || chmod -R a-w "$1"
  settings_case ReadOnlyProgramFolderRemembersInTheUsersFile "$1"
  settings_case NothingWritableStillWorksAndRemembersNothing "$1" read-only
}
