#!/usr/bin/env bash
# A machine without GoogleTest and Google Benchmark: configuring with their
# packages hidden still builds the programs, says which tests and benchmarks
# it left out, and installs; configured again once they are there, the same
# build directory gets the tests. Also shows the install rule of the ssh and
# fail2ban folders: a copy of the sources gets stand-ins for the folders that
# do not exist yet.
# Usage: fresh_machine.sh <source dir>
. "$(dirname "$0")/common.sh"
src=$1
mkdir "$tmp/src"
tar -C "$src" --exclude='./build*' --exclude=./var --exclude=./.git -cf - . | tar -C "$tmp/src" -xf -
made=()
for folder in ssh fail2ban; do
    if [ ! -e "$tmp/src/tools/$folder" ]; then
        mkdir "$tmp/src/tools/$folder"
        echo "# stand-in" >"$tmp/src/tools/$folder/esempio.conf"
        made+=("$folder")
    fi
done

b="$tmp/build"
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
timeout 120 cmake -S "$tmp/src" -B "$b" -G Ninja "${hidden[@]}" >"$tmp/configure" 2>&1 \
    || { cat "$tmp/configure" >&2; fail "configure without the test libraries"; }
expect_contains "$tmp/configure" "GoogleTest not found: left out the unit, integration, end-to-end and install tests"
expect_contains "$tmp/configure" "Google Benchmark not found: left out the benchmarks carico, server_base and micro"
expect_absent "$b/CTestTestfile.cmake"

timeout 600 cmake --build "$b" -j 2 >"$tmp/build.out" 2>&1 || { tail -50 "$tmp/build.out" >&2; fail "build without the test libraries"; }
for p in server client bot; do expect_executable "$b/bin/$p"; done
for p in carico server_base micro; do expect_absent "$b/bin/$p"; done
! ls "$b/bin" | grep -qE '^(unit|integration|e2e)_' || fail "test programs were built: $(ls "$b/bin")"

timeout 120 cmake --install "$b" --prefix "$tmp/p" >"$tmp/install" 2>&1 || { cat "$tmp/install" >&2; fail "install"; }
for p in tesoro-server tesoro-client tesoro-bot; do expect_executable "$tmp/p/bin/$p"; done
for folder in "${made[@]}"; do expect_file "$tmp/p/share/tesoro/$folder/esempio.conf"; done

# The packages "arrive" after a first configure that looked for them and
# did not find them (as `make play` leaves a fresh machine's build): the next
# `make test` configures the same directory again and gets the tests. Here
# they are hidden by ignoring the system prefixes, then shown again.
b2="$tmp/build2"
timeout 120 cmake -S "$tmp/src" -B "$b2" -G Ninja "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/" >"$tmp/configure2" 2>&1 \
    || { cat "$tmp/configure2" >&2; fail "configure with the system prefixes ignored"; }
expect_contains "$tmp/configure2" "GoogleTest not found"
expect_absent "$b2/CTestTestfile.cmake"
timeout 120 env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$tmp/src" --no-print-directory tests-configured \
    BUILD="$b2" CMAKE_FLAGS=-UCMAKE_IGNORE_PREFIX_PATH >"$tmp/configure3" 2>&1 \
    || { cat "$tmp/configure3" >&2; fail "make tests-configured"; }
expect_lacks "$tmp/configure3" "GoogleTest not found"
expect_file "$b2/CTestTestfile.cmake"
echo "fresh machine ok"
