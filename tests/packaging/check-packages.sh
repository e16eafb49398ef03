#!/bin/bash
# The packages as a user gets them, built and tried on this machine (as root: it installs them):
#   tests/packaging/check-packages.sh deb BUILD_DIR
#     cpack -G DEB in the Linux build, the package checked (lintian: no errors; the desktop entry;
#     the software centre's description), installed with apt-get, qim run on a pair and
#     qimw --version, then removed again, leaving nothing behind.
#   tests/packaging/check-packages.sh msi WINDOWS_BUILD_DIR
#     the target installer of the Windows build; the zip's files; the MSI installed under Wine (a
#     prefix of its own) with msiexec /qn, the installed qim.exe run on a pair, the Start menu and
#     Send To entries and the PATH entry there; then uninstalled, leaving nothing of the program
#     but the user's profile.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A pair whose listing is known: one line deleted, one added, one kept.
make_pair() {
  printf 'red\r\ngreen\r\nblue\r\n' > "$1/old.txt"
  printf 'red\r\npink\r\nblue\r\n' > "$1/new.txt"
}
expect_listing() {  # FILE: the listing qim printed for the pair
  grep -q '^!DL     2\.      > green' "$1" && grep -q '^!AD          2\. > pink' "$1" ||
    { cat "$1"; fail "qim did not list the pair"; }
}

check_deb() {
  local build
  build="$(cd "$1" && pwd)"
  (cd "$build" && rm -f qim_*.deb && cpack -G DEB >"$work/cpack.log") ||
    { cat "$work/cpack.log"; fail "cpack -G DEB"; }
  local debs=("$build"/qim_*_amd64.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack wrote no single qim_VERSION_amd64.deb"
  local deb="${debs[0]}"
  echo "== $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

  echo "== lintian"
  lintian --fail-on error "$deb" 2>&1 | grep -v "^running with root" |
    tee "$work/lintian.log" || fail "lintian reports errors"
  grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"

  dpkg-deb -x "$deb" "$work/root"
  echo "== desktop-file-validate"
  desktop-file-validate "$work/root/usr/share/applications/qimw.desktop" ||
    fail "desktop entry"
  echo "== appstreamcli validate"
  local metainfo=("$work"/root/usr/share/metainfo/*.metainfo.xml)
  appstreamcli validate --no-net "${metainfo[@]}" || fail "metainfo"
  # Every icon size of the theme, each a PNG of its own size.
  for size in 16 32 48 64 128 256; do
    local png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/qimw.png"
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "icon $png"
  done

  echo "== apt-get install"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
  local status=0
  make_pair "$work"
  (cd "$work" && /usr/bin/qim old.txt new.txt) >"$work/listing.txt" || status=$?
  [ $status -eq 1 ] || fail "/usr/bin/qim exit status $status, not 1 for differences"
  expect_listing "$work/listing.txt"
  env -u DISPLAY -u WAYLAND_DISPLAY qimw --version | tee "$work/version.txt"
  grep -qx "qimw $(dpkg-deb -f "$deb" Version)" "$work/version.txt" || fail "qimw --version"
  man -w qim >/dev/null && man -w qimw >/dev/null || fail "manual pages not found"
  ldconfig -p | grep -q 'libqimmem\.so\.1 ' || fail "libqimmem.so.1 not in the loader's cache"

  echo "== apt-get purge"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y qim >"$work/remove.log" 2>&1 ||
    { cat "$work/remove.log"; fail "apt-get purge"; }
  dpkg-query -W -f='${Status}' qim 2>/dev/null | grep -q installed && fail "qim still installed"
  # Every file and link the package brought is gone again.
  local left
  left=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' |
    while read -r f; do if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done)
  [ -z "$left" ] || fail "left after removal: $left"
  ldconfig -p | grep -q 'libqimmem' && fail "libqimmem still in the loader's cache"
  echo "Debian package: built, checked, installed, run and removed"
}

# Every file under drive_c and every registry line naming QIM, for comparing a prefix before and
# after.
prefix_state() {
  wineserver -w
  {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows/Installer -prune -o -print)
    grep -ih 'qim' "$WINEPREFIX"/*.reg | grep -v '^#' || true
  } | LC_ALL=C sort
}

check_msi() {
  local build
  build="$(cd "$1" && pwd)"
  cmake --build "$build" --target installer >"$work/installer.log" 2>&1 ||
    { cat "$work/installer.log"; fail "the target installer"; }
  local msis=("$build"/qim-*-x64.msi) zips=("$build"/qim-*-x64.zip)
  [ -f "${msis[0]}" ] && [ -f "${zips[0]}" ] || fail "no qim-VERSION-x64.msi and .zip"
  local msi="${msis[0]}" zip="${zips[0]}" base
  base="$(basename "$zip" .zip)"
  echo "== $(basename "$msi") $(stat -c %s "$msi") bytes, $(basename "$zip") $(stat -c %s "$zip") bytes"
  local files="README.txt qim.exe qimmem.dll qimplatform.dll qimw.exe qimw.ico"
  [ "$(cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')" = \
    "$(for f in $files; do echo "$base/$f"; done | sort | tr '\n' ' ')" ] ||
    { cmake -E tar tf "$zip"; fail "the zip does not hold the program's files"; }

  # Wine's menu builder would copy the entries into this machine's own desktop menus.
  export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wineboot -i >/dev/null 2>&1 && wineserver -w
  local appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
  local before after
  before="$(prefix_state)"

  echo "== msiexec /i"
  wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i exit status $?"
  local installed="$WINEPREFIX/drive_c/Program Files/QIM"
  for f in $files; do [ -f "$installed/$f" ] || fail "not installed: $f"; done
  make_pair "$work"
  local status=0
  (cd "$work" && wine "C:\\Program Files\\QIM\\qim.exe" old.txt new.txt) \
    >"$work/listing.txt" || status=$?
  [ $status -eq 1 ] || fail "the installed qim.exe: exit status $status, not 1 for differences"
  tr -d '\r' <"$work/listing.txt" >"$work/listing-lf.txt"
  expect_listing "$work/listing-lf.txt"
  # The Start menu entry, for all users or for this one (Wine puts it with the user's).
  local menu
  menu=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/QIM.lnk' | head -1)
  [ -n "$menu" ] || fail "no Start menu entry QIM"
  [ -f "$appdata/Microsoft/Windows/SendTo/QIM.lnk" ] || fail "no Send To entry QIM"
  wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH |
    grep -qi 'C:\\Program Files\\QIM' || fail "qim.exe's folder is not on the PATH"
  echo "installed: ${menu#"$WINEPREFIX/"}, Send To, PATH"

  # The user's profile, as qimw.exe leaves it after a run: the user's, not the program's.
  mkdir -p "$appdata/qimw"
  printf '[OPTIONINFO]\r\nPA_FLAG=1\r\n' >"$appdata/qimw/QIMW.INI"
  echo "== msiexec /x"
  wine msiexec /x "$(winepath -w "$msi")" /qn || fail "msiexec /x exit status $?"
  [ -f "$appdata/qimw/QIMW.INI" ] || fail "uninstalling took the user's QIMW.INI"
  rm -r "$appdata/qimw"
  after="$(prefix_state)"
  # Nothing new is left. (Wine's installer also takes away the Send To folder itself when it is
  # empty again, which Windows keeps.)
  local left
  left=$(LC_ALL=C comm -13 <(echo "$before") <(echo "$after"))
  [ -z "$left" ] || fail "left after uninstalling: $left"
  wineserver -k 2>/dev/null || true  # this prefix's server, if still running
  echo "Windows installer: built, installed, run and uninstalled; the zip holds the same files"
}

case "${1:-}" in
  deb) check_deb "${2:?usage: $0 deb BUILD_DIR}" ;;
  msi) check_msi "${2:?usage: $0 msi WINDOWS_BUILD_DIR}" ;;
  *) echo "usage: $0 deb BUILD_DIR | msi WINDOWS_BUILD_DIR" >&2; exit 2 ;;
esac
