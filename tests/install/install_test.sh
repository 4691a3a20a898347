#!/usr/bin/env bash
# Installs the build into temporary prefixes and checks what a user gets:
# the layout, the links into the program folder, the desktop entry and icons,
# a reinstall over edited settings, and the program in a read-only folder.
# Usage: install_test.sh layout     BUILD_DIR SOURCE_DIR VERSION PROBE
#        install_test.sh read-only  BUILD_DIR READ_ONLY_TESTS
# Exit 77 (skipped): read-only, when nothing here can refuse writes to the
# folder (root without setpriv).
set -euo pipefail
mode=$1 build=$2

work=$(mktemp -d)
chmod 755 "$work"  # the read-only part may run as another user
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

install_to() {  # PREFIX [extra environment]
  local prefix=$1; shift
  env "$@" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; fail "cmake --install --prefix $prefix"; }
}

# Width and height of a PNG, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3*256+$4 "x" $7*256+$8 }'; }

# Starts the window program (offscreen) through a link, checks it is still
# up after a moment and runs the file the link leads to, then ends it.
starts_through_link() {  # LINK EXPECTED_EXE [runner...]
  local link=$1 exe=$2; shift 2
  QT_QPA_PLATFORM=offscreen "$@" "$link" >"$work/program.log" 2>&1 &
  local pid=$!
  sleep 2
  kill -0 "$pid" 2>/dev/null || { cat "$work/program.log"; fail "$link ended at start"; }
  [ "$(readlink "/proc/$pid/exe")" = "$exe" ] || fail "$link runs $(readlink "/proc/$pid/exe")"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

prefix=$work/prefix
folder=$prefix/lib/veltrane
install_to "$prefix"
real_folder=$(realpath "$folder")

if [ "$mode" = read-only ]; then
  read_only_tests=$3
  # chmod does not stop root, so as root the check runs as the unprivileged
  # user "nobody", for whom the root-owned folder is read-only as it would be
  # after a system-wide install.
  chmod -R a-w "$folder"
  runner=()
  mkdir "$work/home"
  if ( : >"$folder/write-probe" ) 2>/dev/null; then
    rm -f "$folder/write-probe"
    if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
      echo "SKIP: the read-only program folder still accepts writes here"
      exit 77
    fi
    echo "running as root: the read-only checks run as the user nobody"
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    chown 65534:65534 "$work/home"
    # The build tree may sit in a folder only root can enter (mktemp -d
    # makes 0700 ones): give nobody its own copies of the test and the media.
    mkdir "$work/nobody"
    cp "$read_only_tests" "$work/nobody/"
    cp -r "$VELTRANE_MEDIA_DIR" "$work/nobody/media"
    chmod -R a+rX "$work/nobody"
    read_only_tests=$work/nobody/$(basename "$read_only_tests")
    export VELTRANE_MEDIA_DIR=$work/nobody/media
  fi
  "${runner[@]}" env HOME="$work/home" VELTRANE_INSTALLED_FOLDER="$folder" QT_QPA_PLATFORM=offscreen \
    "$read_only_tests" || fail "the program in a read-only folder"
  starts_through_link "$prefix/bin/veltrane" "$real_folder/veltrane" "${runner[@]}"
  echo "read-only checks passed"
  exit 0
fi
source=$3 version=$4 probe=$5

# Exactly these files, nothing of the build or the tests.
expected="bin/veltrane
bin/veltrane-batch
lib/veltrane/languages/english.ini
lib/veltrane/languages/french.ini
lib/veltrane/languages/german.ini
lib/veltrane/languages/help.html
lib/veltrane/languages/italian.ini
lib/veltrane/languages/japanese.ini
lib/veltrane/languages/spanish.ini
lib/veltrane/setting.ini
lib/veltrane/veltrane
lib/veltrane/veltrane-batch
share/applications/veltrane.desktop
share/icons/hicolor/16x16/apps/veltrane.png
share/icons/hicolor/256x256/apps/veltrane.png
share/icons/hicolor/32x32/apps/veltrane.png
share/icons/hicolor/48x48/apps/veltrane.png"
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"

for program in veltrane veltrane-batch; do
  [ -x "$folder/$program" ] && [ ! -L "$folder/$program" ] || fail "$program is not a program file"
  [ "$(readlink "$prefix/bin/$program")" = "../lib/veltrane/$program" ] \
    || fail "bin/$program links to $(readlink "$prefix/bin/$program")"
done
cmp -s "$folder/setting.ini" "$source/languages/setting.ini" || fail "default setting.ini differs"
for pack in "$source"/languages/*.ini; do
  name=$(basename "$pack")
  [ "$name" = setting.ini ] || cmp -s "$pack" "$folder/languages/$name" || fail "languages/$name differs"
done

for size in 16 32 48 256; do
  got=$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/veltrane.png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

entry=$prefix/share/applications/veltrane.desktop
for line in '[Desktop Entry]' 'Type=Application' 'Name=Veltrane' 'Icon=veltrane' 'Exec=veltrane' \
            'Terminal=false' 'Categories=AudioVideo;Video;'; do
  grep -qxF "$line" "$entry" || fail "desktop entry lacks '$line'"
done
grep -q '^Comment=.' "$entry" || fail "desktop entry has no comment"
! grep -q '%' "$entry" || fail "desktop entry passes files or addresses"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
else
  echo "note: desktop-file-validate not installed; entry checked by keys only"
fi

# Through the links: the version, and the folder the programs find.
got=$("$prefix/bin/veltrane-batch" --version)
[[ "$got" == *"$version"* ]] || fail "veltrane-batch --version said: $got"
cp "$probe" "$folder/probe"
ln -s ../lib/veltrane/probe "$prefix/bin/probe"
ln -s "$prefix/bin/probe" "$work/probe-link"  # a user's own link to the link
for link in "$prefix/bin/probe" "$work/probe-link"; do
  got=$("$link")
  [ "$got" = "$real_folder" ] || fail "through $link the program folder is '$got'"
done
rm "$folder/probe" "$prefix/bin/probe"
starts_through_link "$prefix/bin/veltrane" "$real_folder/veltrane"

# A reinstall keeps the user's settings; a missing file comes back as default.
edited=$'[LANGUAGE]\nfile=german.ini\n[PATH]\nname=/srv/silent\n[DIR]\nopen=0\n'
printf '%s' "$edited" >"$folder/setting.ini"
install_to "$prefix"
[ "$(cat "$folder/setting.ini")" = "${edited%$'\n'}" ] || fail "a reinstall changed setting.ini"
grep -q "Kept: .*setting.ini" "$work/install.log" || fail "the reinstall did not say it kept setting.ini"
rm "$folder/setting.ini"
install_to "$prefix"
cmp -s "$folder/setting.ini" "$source/languages/setting.ini" || fail "setting.ini not restored"

# A staged install (DESTDIR) with links that work once the tree is in place.
install_to /usr DESTDIR="$work/stage"
[ "$(readlink "$work/stage/usr/bin/veltrane")" = ../lib/veltrane/veltrane ] || fail "staged link"
[ -x "$work/stage/usr/lib/veltrane/veltrane" ] || fail "staged program"
[ -f "$work/stage/usr/lib/veltrane/setting.ini" ] || fail "staged setting.ini"

echo "install checks passed"
