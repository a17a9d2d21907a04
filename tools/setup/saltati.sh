#!/usr/bin/env bash
# Ends `make test` with one line that names the tests CTest skipped (those
# that need root, the Debian registry or a package the machine lacks) and
# the one command that runs them; nothing when none was skipped.
#
# Usage: tools/setup/saltati.sh <ctest log> <build dir>
# The log is the one `ctest --output-log` wrote.
set -u

log=$1
build=$2
[ -r "$log" ] || exit 0
# CTest lists them after "The following tests did not run:" as
# "<tab>498 - Packaging.DebInstall (Skipped)".
nomi=$(sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)[[:space:]]*$/\1/p' "$log")
[ -n "$nomi" ] || exit 0
quanti=$(printf '%s\n' "$nomi" | wc -l)
elenco=$(printf '%s\n' "$nomi" | paste -sd ' ' | sed 's/ /, /g')
# A regular expression that matches those names exactly.
regex=$(printf '%s\n' "$nomi" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd '|')
parola=$([ "$quanti" -eq 1 ] && echo "test saltato" || echo "test saltati")
come_root=$([ "$(id -u)" -eq 0 ] && echo env || echo "sudo env")
echo "make test: $quanti $parola ($elenco); li esegue: tools/setup/install-deps.sh ci && make deb BUILD=$build && $come_root DEB_INSTALL_TEST=1 ctest --test-dir $build --output-on-failure -R '^($regex)\$'"
