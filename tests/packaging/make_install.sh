#!/usr/bin/env bash
# make install PREFIX=<dir> installs the same tree as cmake --install, and
# with DESTDIR= stages it for the prefix it names.
# Usage: make_install.sh <source dir> <build dir>
. "$(dirname "$0")/common.sh"
src=$1 build=$2
timeout 240 env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$src" --no-print-directory install BUILD="$build" JOBS=2 PREFIX="$tmp/p" >"$tmp/out" 2>&1 || { cat "$tmp/out"; fail "make install"; }
for p in tesoro-server tesoro-client tesoro-bot; do
    expect_executable "$tmp/p/bin/$p"
    expect_file "$tmp/p/share/man/man6/$p.6"
done
expect_contains "$tmp/p/lib/systemd/system/tesoro-server@.service" "ExecStart=$tmp/p/bin/tesoro-server %i"
timeout 240 env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$src" --no-print-directory install BUILD="$build" JOBS=2 \
    PREFIX=/opt/tesoro-make DESTDIR="$tmp/stage" >"$tmp/out" 2>&1 || { cat "$tmp/out"; fail "make install DESTDIR="; }
expect_executable "$tmp/stage/opt/tesoro-make/bin/tesoro-server"
expect_contains "$tmp/stage/opt/tesoro-make/lib/systemd/system/tesoro-server@.service" "ExecStart=/opt/tesoro-make/bin/tesoro-server %i"
expect_absent /opt/tesoro-make
echo "make install ok"
