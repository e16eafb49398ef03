#!/bin/sh
# git difftool with qim as its tool, both ways the README shows: a tool named in the
# configuration (difftool.qim.cmd) and a command given with -x. Each must print qim's listing of
# the change, also of a file that is added.
#   tests/cli/difftool.sh QIM
set -eu
qim=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
git init -q "$work/repo"
cd "$work/repo"
git config user.email tester@example.com
git config user.name Tester
printf 'one\r\ntwo\r\nthree\r\n' > notes.txt
git add notes.txt
git commit -qm first
printf 'one\r\n2\r\nthree\r\n' > notes.txt

rule="$(printf '%077d' 0 | tr 0 -)QIM"
expected=$(printf '!DL     2.      > two\n!AD          2. > 2\n%s\n' "$rule")
status=0

git config difftool.qim.cmd "\"$qim\" -d \"\$LOCAL\" \"\$REMOTE\""
by_tool=$(git difftool --no-prompt --tool=qim)
[ "$by_tool" = "$expected" ] || { echo "difftool.qim.cmd gave:"; echo "$by_tool"; status=1; }

by_command=$(git difftool --no-prompt -x "\"$qim\" -d")
[ "$by_command" = "$expected" ] || { echo "difftool -x gave:"; echo "$by_command"; status=1; }

# The tool's status reaches git when asked for: 1, the files differ.
if git difftool --no-prompt --tool=qim --trust-exit-code >/dev/null 2>&1; then
  echo "difftool --trust-exit-code passed although the files differ"; status=1
fi

# A file added in the index: git hands /dev/null for its old side, which is a file without lines.
git checkout -q notes.txt
printf 'new\r\n' > added.txt
git add added.txt
added=$(git difftool --cached --no-prompt --tool=qim)
expected_added=$(printf '!AD          1. > new\n%s\n' "$rule")
[ "$added" = "$expected_added" ] || { echo "an added file gave:"; echo "$added"; status=1; }
exit $status
