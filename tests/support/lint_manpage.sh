#!/bin/sh
# Lints a manual page: groff with every warning on, for the terminal as man renders it, and
# mandoc's own checks, style included. Any message fails.
#   tests/support/lint_manpage.sh PAGE
set -u
page=$1
out=$({ groff -ww -z -man -Tutf8 "$page"; mandoc -T lint "$page"; } 2>&1)
[ -z "$out" ] || { printf '%s\n' "$out"; exit 1; }
