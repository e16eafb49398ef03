#!/bin/bash
# The packages as a user gets them, built and tried on this machine (as root: it installs them):
#   tests/packaging/check-packages.sh deb BUILD_DIR
#     cpack -G DEB in the Linux build, the package checked (lintian: no errors; the desktop entry;
#     the software centre's description), installed with apt-get, qim run on a pair and
#     qimw --version, then removed again, leaving nothing behind.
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

case "${1:-}" in
  deb) check_deb "${2:?usage: $0 deb BUILD_DIR}" ;;
  *) echo "usage: $0 deb BUILD_DIR" >&2; exit 2 ;;
esac
