#!/usr/bin/env bash
# Renders a manual page with every groff warning on; any warning fails, and
# the page must hold the sections a host looks for.
# Usage: manual_page.sh <page file>
. "$(dirname "$0")/common.sh"
page=$1
section=${page##*.}
name=$(basename "$page" ".$section")
timeout 30 groff -man -ww -z "$page" 2>"$tmp/warnings" || fail "groff failed on $page"
[ ! -s "$tmp/warnings" ] || { cat "$tmp/warnings" >&2; fail "groff warnings for $page"; }
head -n 1 "$page" | grep -qE "^\.TH ${name^^} $section " || fail "$page: title is not '${name^^}' in section $section"
for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || fail "$page: no $section section"
done
# The name line starts with the installed name.
sed -n '/^\.SH NAME$/{n;p}' "$page" | grep -q "^$name \\\\- " || fail "$page: NAME line does not start with $name"
echo "$page ok"
