#!/bin/bash
# Renders the qimw dialog and the console window with a listing to PNG files under a virtual X
# server: dialog.png (as it opens, with a saved history), chooser.png, dialog-after-run.png and
# console.png.
#   tests/dialog/screenshot.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
out="${2:-$build/screenshots}"
helper="$build/bin/qimw_screenshot"
[ -x "$helper" ] || { echo "build $helper first (cmake --build $build)" >&2; exit 2; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A saved history, so that the lists are filled, and a pair of Japanese files in code page 932.
mkdir -p "$work/config/qimw"
{
  printf '[FILEINFO]\r\nFNOLD0=%s\r\nFNOLD1=/home/user/src/main.bak\r\n' "$work/old.txt"
  printf 'FNNEW0=%s\r\nFNNEW1=/home/user/src/main.c\r\n' "$work/new.txt"
  printf '[OPTIONINFO]\r\nPA_FLAG=1\r\nS_FLAG=1\r\nW_FLAG=0\r\nE_FLAG=0\r\nEDITOR=mousepad\r\nB_FLAG=0\r\n'
} > "$work/config/qimw/QIMW.INI"
printf '第一行：変更なし\r\n第二行：削除される行\r\n第三行：そのまま\r\nｶﾀｶﾅ 半角 ABC\r\n' | iconv -f UTF-8 -t CP932 > "$work/old.txt"
printf '第一行：変更なし\r\n第三行：そのまま\r\n追加された行です\r\nｶﾀｶﾅ 半角 ABC\r\n' | iconv -f UTF-8 -t CP932 > "$work/new.txt"

cd "$work"
XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1280x800x24" \
  "$helper" "$out" "$work/old.txt" "$work/new.txt"
