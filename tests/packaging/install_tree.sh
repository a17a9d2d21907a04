#!/usr/bin/env bash
# cmake --install of the build tree: the programs under their tesoro- names
# (and none under the short build names), their manual pages, the service
# unit naming the installed server; the same under DESTDIR staging.
# Usage: install_tree.sh <build dir>
. "$(dirname "$0")/common.sh"
build=$1

check_tree() {
    local root=$1 prefix=$2
    for p in tesoro-server tesoro-client tesoro-bot; do
        expect_executable "$root$prefix/bin/$p"
        expect_file "$root$prefix/share/man/man6/$p.6"
    done
    expect_file "$root$prefix/share/man/man5/tesoro-mondi.5"
    for p in server client bot; do expect_absent "$root$prefix/bin/$p"; done
    # The optional programs come with their pages, and only with them.
    for p in tesoro tesoro-classifica; do
        if [ -e "$root$prefix/bin/$p" ]; then expect_file "$root$prefix/share/man/man6/$p.6"
        else expect_absent "$root$prefix/share/man/man6/$p.6"; fi
    done
    # The web page comes with its page (section 1) and its unit, and only with them.
    if [ -e "$root$prefix/bin/tesoro-web" ]; then
        expect_file "$root$prefix/share/man/man1/tesoro-web.1"
        expect_contains "$root$prefix/lib/systemd/system/tesoro-web@.service" "ExecStart=$prefix/bin/tesoro-web 127.0.0.1 %i"
    else
        expect_absent "$root$prefix/share/man/man1/tesoro-web.1"
        expect_absent "$root$prefix/lib/systemd/system/tesoro-web@.service"
    fi
    local unit="$root$prefix/lib/systemd/system/tesoro-server@.service"
    expect_file "$unit"
    expect_contains "$unit" "ExecStart=$prefix/bin/tesoro-server %i"
    expect_lacks "$unit" "@SERVER_BIN@"
    # Nothing of the tests or the benchmarks is installed.
    local other
    other=$(find "$root$prefix" -type f | grep -vE '/bin/tesoro(-[a-z]+)?$|/share/man/man6/tesoro(-[a-z]+)?\.6$|/share/man/man1/tesoro-web\.1$|/share/man/man5/tesoro-mondi\.5$|/lib/systemd/system/tesoro-(server|web)@\.service$|/share/tesoro/(ssh|fail2ban)/' || true)
    [ -z "$other" ] || fail "unexpected files installed: $other"
}

timeout 120 cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/out" 2>&1 || { cat "$tmp/out"; fail "cmake --install"; }
check_tree "" "$tmp/prefix"
# The installed server is the real one: without its port it refuses to start.
(cd "$tmp" && ! timeout 10 "$tmp/prefix/bin/tesoro-server" >/dev/null 2>&1) || fail "tesoro-server started without a port"

timeout 120 env DESTDIR="$tmp/stage" cmake --install "$build" --prefix /opt/tesoro >"$tmp/out" 2>&1 || { cat "$tmp/out"; fail "staged install"; }
check_tree "$tmp/stage" /opt/tesoro
expect_absent /opt/tesoro/bin/tesoro-server
echo "install tree ok"
