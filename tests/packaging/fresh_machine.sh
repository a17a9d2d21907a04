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

# The packages "arrive": the next configure of the same directory finds them.
timeout 120 cmake -S "$tmp/src" -B "$b" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=OFF \
    >"$tmp/configure2" 2>&1 || { cat "$tmp/configure2" >&2; fail "configure with the test libraries"; }
expect_lacks "$tmp/configure2" "GoogleTest not found"
expect_file "$b/CTestTestfile.cmake"
echo "fresh machine ok"
