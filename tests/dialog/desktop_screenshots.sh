#!/bin/bash
# The qimw program as a user meets it on a Linux desktop: a virtual X server with openbox as the
# window manager, qimw started with two files and a result file on its command line, driven from
# the keyboard with xdotool, the whole screen captured with ImageMagick's import:
#   1-dialog-from-arguments.png  the dialog as it opens, its fields filled from the command line
#   2-chooser.png                the old file's chooser, opened with its Browse button
#   3-editor-box.png             after Execute: the coloured console and the box about an editor
#                                that cannot be started
#   4-console.png                the console window alone, titled after the pair
#   5-overwrite-question.png     the result file's chooser asking before it takes a file that exists
#   6-three-files.png            qimw --files with three files, as a file manager hands them over
#   tests/dialog/desktop_screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../../scripts/install-deps"
build="$(cd "${1:-$here/../../build}" && pwd)"
out="${2:-$build/screenshots}"
qimw="$build/bin/qimw"
[ -x "$qimw" ] || { echo "build $qimw first (cmake --build $build)" >&2; exit 2; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Settings as a user might have left them: the console on, all lines listed, an editor that is not
# installed. And a pair of Japanese files in code page 932.
mkdir -p "$work/config/qimw"
printf '[OPTIONINFO]\r\nPA_FLAG=1\r\nS_FLAG=1\r\nW_FLAG=1\r\nE_FLAG=1\r\nEDITOR=no-such-editor\r\nB_FLAG=0\r\n' \
  > "$work/config/qimw/QIMW.INI"
printf '第一行：変更なし\r\n第二行：削除される行\r\n第三行：そのまま\r\n古い四行目\r\nｶﾀｶﾅ 半角 ABC\r\n' |
  iconv -f UTF-8 -t CP932 > "$work/old.txt"
printf '第一行：変更なし\r\n第三行：そのまま\r\n追加された行です\r\n新しい四行目\r\nｶﾀｶﾅ 半角 ABC\r\n' |
  iconv -f UTF-8 -t CP932 > "$work/new.txt"

cat > "$work/session.sh" <<'SESSION'
#!/bin/bash
set -euo pipefail
qimw=$1 out=$2 work=$3
openbox --sm-disable >/dev/null 2>&1 &
sleep 1
cd "$work"
"$qimw" old.txt new.txt result.txt &
qimw_pid=$!
stop() { kill "$qimw_pid" 2>/dev/null || true; }
trap stop EXIT
shot() { sleep 0.7; import -window root "$out/$1"; echo "$out/$1"; }
dialog=$(xdotool search --sync --onlyvisible --name '^QIM for Windows$' | head -1)
xdotool windowactivate --sync "$dialog"
shot 1-dialog-from-arguments.png
# Tab order: old, new, result, the four check boxes, the editor, then the old file's Browse.
xdotool key --delay 60 Tab Tab Tab Tab Tab Tab Tab Tab Tab Return
xdotool search --sync --onlyvisible --name '旧ファイル選択' >/dev/null
shot 2-chooser.png
xdotool key Escape
sleep 0.5
xdotool windowactivate --sync "$dialog"
# From the old file's Browse: the new file's, the result's, then Execute.
xdotool key --delay 60 Tab Tab Tab Return
xdotool search --sync --onlyvisible --name 'エディタ起動' >/dev/null
shot 3-editor-box.png
xdotool key Return
console=$(xdotool search --sync --onlyvisible --name '^QIM - ' | head -1)
sleep 0.7
import -frame -window "$console" "$out/4-console.png"
echo "$out/4-console.png"
stop
sleep 0.5
"$qimw" &
qimw_pid=$!
dialog=$(xdotool search --sync --onlyvisible --name '^QIM for Windows$' | head -1)
xdotool windowactivate --sync "$dialog"
# The result file's Browse, two stops after the old file's.
xdotool key --delay 60 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Return
xdotool search --sync --onlyvisible --name '出力ファイル入力' >/dev/null
sleep 0.7
xdotool key ctrl+a
xdotool type --delay 20 "$work/old.txt"
# Esc closes the name's completion list, Enter asks to save.
xdotool key Escape
sleep 0.3
xdotool key Return
shot 5-overwrite-question.png
stop
sleep 0.5
"$qimw" --files old.txt new.txt result.txt &
qimw_pid=$!
xdotool search --sync --onlyvisible --name 'ファイルの指定' >/dev/null
shot 6-three-files.png
SESSION
chmod +x "$work/session.sh"
XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" \
  "$work/session.sh" "$qimw" "$out" "$work"
