#!/usr/bin/env bash
# The last line of `make test`: the tests CTest skipped, named once, with the
# one command that runs them; nothing when CTest skipped none. And the test
# profile of the set-up installs what the SSH door's, the browser's and the
# Debian install's tests need.
# Usage: saltati.sh <source dir>
. "$(dirname "$0")/common.sh"
src=$1

printf '%s\n' "100% tests passed, 0 tests failed out of 3" >"$tmp/nessuno.log"
"$src/tools/setup/saltati.sh" "$tmp/nessuno.log" build >"$tmp/out"
[ ! -s "$tmp/out" ] || fail "a line although nothing was skipped: $(cat "$tmp/out")"
"$src/tools/setup/saltati.sh" "$tmp/non-esiste.log" build >"$tmp/out"
[ ! -s "$tmp/out" ] || fail "a line without a log: $(cat "$tmp/out")"

printf '%s\n' "The following tests did not run:" \
    "	498 - Packaging.DebInstall (Skipped)" \
    "	31 - SshLogin.Plays (Skipped)" \
    "	7 - Browser.test_pagina (Skipped)" >"$tmp/tre.log"
"$src/tools/setup/saltati.sh" "$tmp/tre.log" build-x >"$tmp/out"
[ "$(wc -l <"$tmp/out")" -eq 1 ] || fail "not one line: $(cat "$tmp/out")"
expect_contains "$tmp/out" "make test: 3 test saltati (Packaging.DebInstall, SshLogin.Plays, Browser.test_pagina)"
expect_contains "$tmp/out" "tools/setup/install-deps.sh ci && make deb BUILD=build-x"
expect_contains "$tmp/out" "DEB_INSTALL_TEST=1 ctest --test-dir build-x --output-on-failure -R '^(Packaging\\.DebInstall|SshLogin\\.Plays|Browser\\.test_pagina)\$'"
# The regular expression of the line selects exactly those tests.
regex=$(sed -n "s/.* -R '\\(.*\\)'\$/\\1/p" "$tmp/out")
for nome in Packaging.DebInstall SshLogin.Plays Browser.test_pagina; do
    printf '%s\n' "$nome" | grep -qE "$regex" || fail "$regex misses $nome"
done
for altro in Packaging.DebInstallX SshLoginXPlays Browser.test_paginaz; do
    if printf '%s\n' "$altro" | grep -qE "$regex"; then fail "$regex takes $altro too"; fi
done

# What make test installs: the test profile holds the packages of the tests
# that a fresh machine used to skip.
while read -r pacchetto; do
    grep -qE "^test +$pacchetto " "$src/tools/setup/packages.txt" || fail "$pacchetto is not in the test profile"
done <<'LISTA'
openssh-server
openssh-client
chromium
chromium-driver
python3-selenium
debootstrap
iproute2
LISTA
echo "ok"
