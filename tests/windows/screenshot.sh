#!/bin/bash
# Renders qimw.exe under Wine and a virtual X server (with openbox, so that windows have frames)
# to PNG files: dialog.png (as it opens, with a saved history), chooser.png (the old-file chooser
# with the hook's grey), message-box.png (a missing file), overwrite-prompt.png (the result file's
# chooser given a file that exists), three-files.png (qimw --files with three), console.png (the
# console window with a listing after a run), console-no-other-output.png (the whole screen after a
# run with the console option off and no result file), and the console's views: console-beside-dialog.png (the whole
# screen), console-marks.png (a Japanese pair, the changed characters marked),
# console-side-by-side.png, console-identical.png (the summary of identical files) and
# console-f8-1.png to console-f8-3.png (F8 going through three runs).
#   tests/windows/screenshot.sh [BUILD_DIR] [OUT_DIR]
# Uses $WINEPREFIX when it is set, else a prefix of its own. QIM_SCREEN_DPI=144 renders at 150%
# scaling (the prefix's LogPixels, which stays set), into OUT_DIR/144dpi.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build-windows}" && pwd)"
out="${2:-$build/screenshots}"
qimw="$build/bin/qimw.exe"
[ -f "$qimw" ] || { echo "build $qimw first (cmake --build --preset windows)" >&2; exit 2; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$work/wine}"
[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; }
dpi="${QIM_SCREEN_DPI:-96}"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wineserver -w
[ "$dpi" = 96 ] || { out="$out/${dpi}dpi"; mkdir -p "$out"; }
# The system's message font (Tahoma under Wine) has no Japanese glyphs: link it to the Japanese
# face of fonts-noto-cjk, as a Japanese system links its own.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
  /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f >/dev/null 2>&1 || true

# A saved history, so that the lists are filled, and a pair of Japanese files in code page 932.
appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/qimw"
mkdir -p "$appdata"
win_work="Z:$(echo "$work" | tr / '\\')"
write_profile() {  # W_FLAG
  {
    printf '[FILEINFO]\r\nFNOLD0=%s\\old.txt\r\nFNOLD1=C:\\src\\main.bak\r\n' "$win_work"
    printf 'FNNEW0=%s\\new.txt\r\nFNNEW1=C:\\src\\main.c\r\n' "$win_work"
    printf '[OPTIONINFO]\r\nPA_FLAG=1\r\nS_FLAG=1\r\nW_FLAG=%s\r\nE_FLAG=0\r\nEDITOR=notepad\r\nB_FLAG=0\r\n' "$1"
  } > "$appdata/QIMW.INI"
}
printf '第一行：変更なし\r\n第二行：削除される行\r\n第三行：そのまま\r\nｶﾀｶﾅ 半角 ABC\r\n' | iconv -f UTF-8 -t CP932 > "$work/old.txt"
printf '第一行：変更なし\r\n第三行：そのまま\r\n追加された行です\r\nｶﾀｶﾅ 半角 ABC\r\n' | iconv -f UTF-8 -t CP932 > "$work/new.txt"

# What the scripts below share; each runs under a virtual X server of its own.
cat > "$work/helpers.sh" <<'SHOT'
openbox >/dev/null 2>&1 &
sleep 1
wait_for() {  # NAME: the id of the first window of that title
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { sleep 1; echo "$id"; return 0; }
    sleep 0.2
  done
  echo "no window named $1" >&2
  return 1
}
shoot() { import -window "$1" -frame "$out/$2"; echo "$out/$2"; }
click() {  # WINDOW X Y, in the window's client pixels at 100% scaling
  xdotool mousemove --window "$1" $(( $2 * QIM_DPI / 96 )) $(( $3 * QIM_DPI / 96 )) click 1
}
SHOT
cat > "$work/shoot.sh" <<'SHOT'
#!/bin/bash
set -u
qimw="$1" out="$2" work="$3"
. "$work/helpers.sh"
cd "$work"
if [ "$4" = box ]; then
  # A missing old file named on the command line: Execute gives the stop box.
  wine "$qimw" gone.txt new.txt & pid=$!
  dlg=$(wait_for "QIM for Windows") || exit 1
  click "$dlg" 384 215
  box=$(wait_for "ファイルオープン") || exit 1
  shoot "$box" message-box.png
  xdotool key --window "$box" Return
  sleep 1
  xdotool key --window "$dlg" Escape
  sleep 1; kill $pid 2>/dev/null; wait $pid 2>/dev/null
  exit 0
fi
if [ "$4" = files ]; then
  # Three files handed over, as a file manager hands the chosen files: a box, and no field filled.
  wine "$qimw" --files old.txt new.txt gone.txt & pid=$!
  box=$(wait_for "ファイルの指定") || exit 1
  shoot "$box" three-files.png
  xdotool key --window "$box" Return
  sleep 1
  dlg=$(wait_for "QIM for Windows") || exit 1
  xdotool key --window "$dlg" Escape
  sleep 1; kill $pid 2>/dev/null; wait $pid 2>/dev/null
  exit 0
fi
if [ "$4" = overwrite ]; then
  # The result file's chooser, from its file button, given a file that exists: the system asks.
  wine "$qimw" & pid=$!
  dlg=$(wait_for "QIM for Windows") || exit 1
  click "$dlg" 378 156
  chooser=$(wait_for "出力ファイル入力") || exit 1
  xdotool windowactivate --sync "$chooser" 2>/dev/null; sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 30 "Z:$(echo "$work" | tr / '\\')\\old.txt"
  xdotool key Return
  sleep 2
  import -window root "$out/overwrite-prompt.png"; echo "$out/overwrite-prompt.png"
  xdotool key Escape; sleep 0.5; xdotool key Escape; sleep 0.5
  xdotool key --window "$dlg" Escape
  sleep 1; kill $pid 2>/dev/null; wait $pid 2>/dev/null
  exit 0
fi
# The dialog, then the old-file chooser from its first file button, then Escape.
wine "$qimw" & pid=$!
dlg=$(wait_for "QIM for Windows") || exit 1
shoot "$dlg" dialog.png
click "$dlg" 378 38
chooser=$(wait_for "旧ファイル選択") || exit 1
shoot "$chooser" chooser.png
xdotool key --window "$chooser" Escape
sleep 1
xdotool key --window "$dlg" Escape
sleep 1; kill $pid 2>/dev/null; wait $pid 2>/dev/null
SHOT
chmod +x "$work/shoot.sh"
export QIM_DPI="$dpi"
write_profile 0
xvfb-run -a -s "-screen 0 1024x768x24" "$work/shoot.sh" "$qimw" "$out" "$work" dialog
xvfb-run -a -s "-screen 0 1024x768x24" "$work/shoot.sh" "$qimw" "$out" "$work" box
xvfb-run -a -s "-screen 0 1024x768x24" "$work/shoot.sh" "$qimw" "$out" "$work" overwrite
xvfb-run -a -s "-screen 0 1024x768x24" "$work/shoot.sh" "$qimw" "$out" "$work" files

# The console window after a run started from the command line.
write_profile 1
cat > "$work/console.sh" <<'SHOT'
#!/bin/bash
set -u
qimw="$1" out="$2" work="$3" shot="$4" window="${5:-console}"
openbox >/dev/null 2>&1 &
sleep 1
cd "$work"
wine "$qimw" --run old.txt new.txt & pid=$!
for _ in $(seq 1 100); do
  id=$(xdotool search --onlyvisible --name "QIM" 2>/dev/null | while read -r w; do
    [ "$(xdotool getwindowname "$w")" != "QIM for Windows" ] && echo "$w"; done | head -1)
  [ -n "$id" ] && break
  sleep 0.2
done
sleep 1
if [ "$window" = root ]; then import -window root "$out/$shot"; else import -window "$id" -frame "$out/$shot"; fi
echo "$out/$shot"
xdotool key --window "$id" alt+F4
sleep 1
xdotool search --name "QIM for Windows" key Escape 2>/dev/null || true
sleep 1; kill $pid 2>/dev/null; wait $pid 2>/dev/null
exit 0
SHOT
chmod +x "$work/console.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/console.sh" "$qimw" "$out" "$work" console.png
# The console option off and no result file: the console shows the listing all the same.
write_profile 0
xvfb-run -a -s "-screen 0 1024x768x24" "$work/console.sh" "$qimw" "$out" "$work" \
  console-no-other-output.png root

# The console's views. A Japanese pair with changed characters; identical files; then three runs of
# one pair whose new file changes between them, F8 going from the first change to the last.
write_profile 1
printf '第一行：変更なし\r\n第二行：削除される行です\r\n第三行：そのまま\r\nｶﾀｶﾅ 半角 ABC\r\n値段は 1,200 円\r\n' | iconv -f UTF-8 -t CP932 > "$work/j_old.txt"
printf '第一行：変更なし\r\n第二行：追加された行です\r\n第三行：そのまま\r\nｶﾀｶﾅ 全角 ABC\r\n値段は 1,500 円\r\n' | iconv -f UTF-8 -t CP932 > "$work/j_new.txt"
printf 'one\r\ntwo\r\n' > "$work/same_a.txt"
cp "$work/same_a.txt" "$work/same_b.txt"
printf 'alpha\r\nbeta\r\ngamma\r\ndelta\r\n' > "$work/r_old.txt"
cat > "$work/views.sh" <<'SHOT'
#!/bin/bash
set -u
qimw="$1" out="$2" work="$3"
. "$work/helpers.sh"
cd "$work"
console_of() { wait_for "QIM - $1"; }  # OLD: the console titled after the pair of that old file
key() { xdotool windowactivate --sync "$1" 2>/dev/null; sleep 0.3; xdotool key --window "$1" "$2"; sleep 0.5; }
finish() {  # CONSOLE PID: the console closed, the dialog ended, the program gone
  key "$1" alt+F4
  dlg=$(xdotool search --onlyvisible --name "QIM for Windows" | head -1)
  [ -n "$dlg" ] && key "$dlg" Escape
  for _ in $(seq 1 50); do kill -0 "$2" 2>/dev/null || break; sleep 0.2; done
  kill "$2" 2>/dev/null; wait "$2" 2>/dev/null
}
case "$4" in
  marks)
    wine "$qimw" --run j_old.txt j_new.txt & pid=$!
    id=$(console_of j_old.txt) || exit 1
    import -window root "$out/console-beside-dialog.png"; echo "$out/console-beside-dialog.png"
    shoot "$id" console-marks.png
    key "$id" ctrl+t
    shoot "$id" console-side-by-side.png
    key "$id" ctrl+t
    finish "$id" $pid ;;
  identical)
    wine "$qimw" --run same_a.txt same_b.txt & pid=$!
    id=$(console_of same_a.txt) || exit 1
    shoot "$id" console-identical.png
    finish "$id" $pid ;;
  f8)
    # Three runs of one pair, its new file changed before each Execute.
    printf 'alpha\r\nBETA\r\ngamma\r\ndelta\r\n' > r_new.txt
    wine "$qimw" --run r_old.txt r_new.txt & pid=$!
    id=$(console_of r_old.txt) || exit 1
    dlg=$(wait_for "QIM for Windows") || exit 1
    for text in 'alpha\r\nbeta\r\ngamma\r\nDELTA\r\n' 'ALPHA\r\nbeta\r\ngamma\r\ndelta\r\n'; do
      printf "$text" > r_new.txt
      xdotool windowactivate --sync "$dlg" 2>/dev/null; sleep 0.3
      click "$dlg" 384 215
      sleep 2
    done
    key "$id" ctrl+Home
    for k in 1 2 3; do
      key "$id" F8
      shoot "$id" "console-f8-$k.png"
    done
    finish "$id" $pid ;;
esac
exit 0
SHOT
chmod +x "$work/views.sh"
for shot in marks identical f8; do
  xvfb-run -a -s "-screen 0 1440x900x24" "$work/views.sh" "$qimw" "$out" "$work" $shot
done
