#!/bin/sh
# git difftool over a repository with an added, a removed, a changed and an unchanged file, with
# each program as its tool:
#   tests/cli/difftool.sh QIM           qim, both ways the README shows: a tool named in the
#                                       configuration (difftool.qim.cmd) and a command given with -x
#   tests/cli/difftool.sh --wine QIM_EXE, --wine-qimw QIMW_EXE
#                                       the same with the Windows programs under Wine ($WINEPREFIX,
#                                       else ~/.wine)
#   tests/cli/difftool.sh --qimw QIMW   qimw --run, on a virtual X server with openbox, driven with
#                                       xdotool as a user would: each pair's dialog and console are
#                                       closed once the console shows the listing
# Each changed pair is shown, the unchanged file is not, nothing is written outside git's
# temporary files (qimw: but its settings), and the statuses are what git expects of the tool.
set -eu
work=$(mktemp -d)
mkdir "$work/tmp" "$work/session"
# Where the programs keep their settings: qimw in the test's own configuration folder, qimw.exe in
# the Wine prefix's application data, whose file is put back as it was when the test ends.
settings="$work/.config/qimw"
if [ "$1" = --wine-qimw ]; then
  settings="${WINEPREFIX:-$HOME/.wine}/drive_c/users/$(id -un)/AppData/Roaming/qimw"
  mkdir -p "$settings"
  [ -f "$settings/QIMW.INI" ] && cp "$settings/QIMW.INI" "$work/session/QIMW.INI.saved"
fi
restore() {
  if [ -f "$work/session/QIMW.INI.saved" ]; then cp "$work/session/QIMW.INI.saved" "$settings/QIMW.INI"
  elif [ "$settings" != "$work/.config/qimw" ]; then rm -f "$settings/QIMW.INI"; fi
  rm -rf "$work"
}
trap restore EXIT
# git runs the tool by a name of its own: a script that starts the program under Wine with the
# prefix and the temporary folder (where Wine's server lives) of the user who runs the test, in a
# locale in which Wine reads the names' UTF-8.
windows_name() { echo "Z:$(echo "$1" | tr / '\\')"; }
wine_tool() {  # NAME EXE
  {
    echo '#!/bin/sh'
    echo "export WINEPREFIX='${WINEPREFIX:-$HOME/.wine}' TMPDIR='${TMPDIR:-/tmp}'"
    echo "export LC_ALL=C.UTF-8 WINEDEBUG=-all"
    echo "exec wine '$2' \"\$@\""
  } > "$work/session/$1"
  chmod +x "$work/session/$1"
  echo "$work/session/$1"
}
qim= qimw=
case $1 in
  --qimw) qimw=$2 ;;
  --wine) qim=$(wine_tool qim "$2") ;;
  --wine-qimw) qimw=$(wine_tool qimw "$2") ;;
  *) qim=$1 ;;
esac
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C TMPDIR="$work/tmp"
git init -q "$work/repo"
cd "$work/repo"
git config user.email tester@example.com
git config user.name Tester
# Names as users give them: Japanese, a wave dash, blanks and a quote.
printf 'same\r\n' > 同じ.txt
printf 'one\r\ntwo\r\nthree\r\n' > "変更 〜 'q'.txt"
printf 'gone\r\n' > 削除.txt
git add .
git commit -qm first
printf 'one\r\n2\r\nthree\r\n' > "変更 〜 'q'.txt"
printf 'new\r\n' > 追加.txt
git rm -q 削除.txt
git add .
git commit -qm second
# A result file remembered from an earlier run, which no pair may write over.
mkdir -p "$settings"
printf 'keep\r\n' > "$work/precious.txt"
remembered="$work/precious.txt"
[ "$1" = --wine-qimw ] && remembered=$(windows_name "$remembered")
printf '[FILEINFO]\r\nFNOUT0=%s\r\n[OPTIONINFO]\r\nW_FLAG=0\r\n' "$remembered" > "$settings/QIMW.INI"
touch "$work/before"
sleep 1  # a file written from here on is newer than the mark

status=0
fail() { echo "$*"; status=1; }
# Files written since the mark, outside the repository's git folder, the test's own session folder
# and the ones given.
written() {
  find "$work" -path "$work/repo/.git" -prune -o -path "$work/session" -prune -o -type f \
    -newer "$work/before" -print | grep -v -x -F -e "$work/before" "$@" || true
}
check_nothing_written() {  # [grep -e PATTERN]...
  [ -z "$(written "$@")" ] || fail "written outside git's temporary files: $(written "$@")"
  [ -z "$(git status --porcelain --untracked-files=all)" ] || fail "the work tree changed"
  [ -z "$(ls -A "$work/tmp")" ] || fail "left in TMPDIR: $(ls -A "$work/tmp")"
  [ "$(cat "$work/precious.txt")" = "$(printf 'keep\r')" ] || fail "the remembered result changed"
}

if [ -n "$qim" ]; then
  rule="$(printf '%077d' 0 | tr 0 -)QIM"
  # The pairs in git's order: removed (its new side /dev/null), changed, added (old side /dev/null).
  expected=$(printf '!DL     1.      > gone\n%s\n\n!DL     2.      > two\n!AD          2. > 2\n%s\n\n!AD          1. > new\n%s\n' \
    "$rule" "$rule" "$rule")

  git config difftool.qim.cmd "\"$qim\" -d \"\$LOCAL\" \"\$REMOTE\""
  by_tool=$(git difftool --no-prompt --tool=qim HEAD~1 HEAD) || fail "difftool --tool=qim failed"
  [ "$by_tool" = "$expected" ] || { echo "difftool.qim.cmd gave:"; echo "$by_tool"; status=1; }

  by_command=$(git difftool --no-prompt -x "\"$qim\" -d" HEAD~1 HEAD) || fail "difftool -x failed"
  [ "$by_command" = "$expected" ] || { echo "difftool -x gave:"; echo "$by_command"; status=1; }

  # The tool's status reaches git when asked for: 1, the files differ, and git stops there (git
  # 2.39 reports that as its own failure, 128; later ones pass the 1 on).
  first=$(git difftool --no-prompt --tool=qim --trust-exit-code HEAD~1 HEAD 2>/dev/null) && trusted=0 || trusted=$?
  [ "$trusted" != 0 ] || fail "difftool --trust-exit-code passed although the files differ"
  [ "$first" = "$(printf '!DL     1.      > gone\n%s\n' "$rule")" ] || fail "git went on after a pair that differs: $first"
  # An unchanged pair is 0 for git: the same file against itself.
  git difftool --no-prompt --tool=qim --trust-exit-code HEAD~1 HEAD -- 同じ.txt >/dev/null ||
    fail "difftool --trust-exit-code failed on an unchanged file"
  check_nothing_written
  exit $status
fi

# qimw: each pair opens a dialog that runs at once; with the console option off and no result file
# its console shows the listing. The driver waits for each console, keeps its title, closes the
# dialog (Esc) and then the console (Alt+F4, as openbox closes a window), which ends qimw.
cat > "$work/session/session.sh" <<'SESSION'
#!/bin/sh
work=$1 session=$1/session
HOME="$session" openbox --sm-disable >/dev/null 2>&1 &
sleep 1
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
wait_for() {  # NAME: the first visible window of that title, within 60 s
  for _ in $(seq 1 300); do
    id=$(visible "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
drive() {
  for pair in 1 2 3; do
    console=$(wait_for '^QIM - ') || { echo "pair $pair: no console" >> "$session/titles"; return; }
    dialog=$(wait_for '^QIM for Windows$') || { echo "pair $pair: no dialog" >> "$session/titles"; return; }
    sleep 0.5
    xdotool getwindowname "$console" >> "$session/titles"
    [ -n "${QIM_SCREENSHOTS:-}" ] &&
      import -window root "$QIM_SCREENSHOTS/difftool-console-$pair.png"
    xdotool windowactivate --sync "$dialog" key Escape
    sleep 0.5
    xdotool windowactivate --sync "$console" key alt+F4
    for _ in $(seq 1 150); do [ -z "$(visible '^QIM - ')" ] && break; sleep 0.2; done
  done
}
drive &
driver=$!
cd "$work/repo"
git difftool --no-prompt --tool=qimw --trust-exit-code HEAD~1 HEAD > "$session/git.out" 2>&1
echo $? > "$session/git.status"
kill "$driver" 2>/dev/null
exit 0
SESSION
chmod +x "$work/session/session.sh"
git config difftool.qimw.cmd "\"$qimw\" --run \"\$LOCAL\" \"\$REMOTE\""
session="$work/session"
XDG_RUNTIME_DIR="$session/run" timeout 300 xvfb-run -a -s "-screen 0 1280x800x24" "$session/session.sh" "$work" ||
  fail "the session did not end"
[ "$(cat "$session/git.status" 2>/dev/null)" = 0 ] ||
  fail "git difftool --trust-exit-code with qimw gave status $(cat "$session/git.status" 2>/dev/null): $(cat "$session/git.out")"
expected_titles=$(printf "QIM - 削除.txt : null\nQIM - 変更 〜 'q'.txt : 変更 〜 'q'.txt\nQIM - null : 追加.txt\n")
[ "$(cat "$session/titles")" = "$expected_titles" ] ||
  fail "the consoles were titled:
$(cat "$session/titles")"
# The settings the runs stored are those the test gave it, with the remembered result.
# (qimw.exe makes a profile without the UTF-16 mark UTF-16 when it first stores in it.)
if [ "$(head -c 2 "$settings/QIMW.INI" | od -An -tx1 | tr -d ' \n')" = fffe ]; then
  iconv -f UTF-16 -t UTF-8 "$settings/QIMW.INI"
else
  cat "$settings/QIMW.INI"
fi | grep -a -q FNOLD0= || fail "qimw stored its settings elsewhere"
check_nothing_written -e "$work/.config/qimw/QIMW.INI"
exit $status
