#!/usr/bin/env bash
# The set-up script: which packages each profile asks for, that a dry run
# changes nothing, that apt-get runs directly as root and through sudo for
# anyone else, and that without either (or when apt-get fails) it names the
# packages and ends with status 1. apt-get and sudo are stand-ins that only
# record how they were called.
# Needs root (for the root cases, and runuser for the others); skipped
# otherwise.
# Usage: install_deps.sh <source dir>
. "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || { echo "skipped: not root"; exit 77; }
chmod 755 "$tmp"
# A copy the other user reaches: the checkout may be in a home of mode 0700.
mkdir -m 755 "$tmp/setup"
cp "$1/tools/setup/install-deps.sh" "$1/tools/setup/packages.txt" "$tmp/setup/"
chmod 755 "$tmp/setup/install-deps.sh"
chmod 644 "$tmp/setup/packages.txt"
script="$tmp/setup/install-deps.sh"
mkdir -m 777 "$tmp/rec"
mkdir "$tmp/fake" "$tmp/bare"
cat >"$tmp/fake/apt-get" <<FAKE
#!/bin/sh
echo "apt-get \$*" >>"$tmp/rec/calls"
exit \${FAKE_APT_STATUS:-0}
FAKE
cat >"$tmp/fake/sudo" <<FAKE
#!/bin/sh
echo "sudo \$*" >>"$tmp/rec/calls"
FAKE
chmod 755 "$tmp/fake/apt-get" "$tmp/fake/sudo"
# A PATH with the basic commands and the stand-in apt-get, but no sudo.
for c in bash sh env id grep dirname cat; do ln -s "$(command -v "$c")" "$tmp/bare/$c"; done
ln -s "$tmp/fake/apt-get" "$tmp/bare/apt-get"

# run <name> <expected status> <root|user> <PATH> <args...>
run() {
    local name=$1 want=$2 who=$3 path=$4
    shift 4
    rm -f "$tmp/rec/calls"
    local status=0
    local as=()
    [ "$who" = root ] || as=(runuser -u nobody --)
    timeout 30 "${as[@]}" env PATH="$path" DEPS_PRETEND_MISSING="$missing" "$script" "$@" >"$tmp/out" 2>&1 || status=$?
    [ "$status" -eq "$want" ] || { cat "$tmp/out" >&2; fail "$name: status $status, expected $want"; }
    touch "$tmp/rec/calls"
}

fakepath="$tmp/fake:/usr/sbin:/usr/bin:/sbin:/bin"

# Dry runs on a machine that has nothing: each profile lists its own packages
# and those of the profiles before it, and nothing is run.
missing=all
run "dry run play" 0 root "$fakepath" --dry-run play
for p in cmake ninja-build g++ libcrypt-dev libncurses-dev; do expect_contains "$tmp/out" "  $p "; done
for p in libgtest-dev libgmock-dev libbenchmark-dev clang; do expect_lacks "$tmp/out" "  $p "; done
expect_contains "$tmp/out" "would run: apt-get update"
grep -F "would run: env DEBIAN_FRONTEND=noninteractive apt-get install -y " "$tmp/out" >"$tmp/line" || fail "no install command"
for p in cmake ninja-build g++ libcrypt-dev; do expect_contains "$tmp/line" " $p"; done
expect_lacks "$tmp/line" "libgtest-dev"
[ ! -s "$tmp/rec/calls" ] || fail "a dry run called: $(cat "$tmp/rec/calls")"

run "dry run test" 0 root "$fakepath" --dry-run test
for p in cmake libcrypt-dev libgtest-dev libgmock-dev libbenchmark-dev groff-base systemd man-db \
    openssh-server chromium chromium-driver python3-selenium debootstrap; do expect_contains "$tmp/out" "  $p "; done
expect_lacks "$tmp/out" "  clang "
run "dry run deb" 0 root "$fakepath" --dry-run deb
for p in cmake g++ libncurses-dev debhelper lintian; do expect_contains "$tmp/out" "  $p "; done
for p in libgtest-dev clang debootstrap; do expect_lacks "$tmp/out" "  $p "; done
run "dry run ci" 0 root "$fakepath" --dry-run ci
for p in cmake libgtest-dev clang libclang-rt-dev debhelper lintian debootstrap; do expect_contains "$tmp/out" "  $p "; done
[ ! -s "$tmp/rec/calls" ] || fail "a dry run called: $(cat "$tmp/rec/calls")"

# Only what is missing is installed: as root directly, otherwise with sudo.
missing="libgtest-dev libbenchmark-dev"
run "root installs" 0 root "$fakepath" test
expect_contains "$tmp/rec/calls" "apt-get update"
expect_contains "$tmp/rec/calls" "apt-get install -y libgtest-dev libbenchmark-dev"
expect_lacks "$tmp/rec/calls" "cmake"
expect_lacks "$tmp/rec/calls" "sudo"
run "play needs none of them" 0 root "$fakepath" play
[ ! -s "$tmp/rec/calls" ] || fail "play installed: $(cat "$tmp/rec/calls")"

run "sudo for a user" 0 user "$fakepath" test
expect_contains "$tmp/rec/calls" "sudo apt-get update"
expect_contains "$tmp/rec/calls" "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y libgtest-dev libbenchmark-dev"

# Neither root nor sudo: the packages are named, nothing is run.
# (This bare PATH also hides the build tools, which are then missing too.)
named() {
    grep -F "as root, run: apt-get install" "$tmp/out" >"$tmp/line" || { cat "$tmp/out" >&2; fail "no install line"; }
    for p in libgtest-dev libbenchmark-dev; do expect_contains "$tmp/line" " $p"; done
}
run "no root, no sudo" 1 user "$tmp/bare" test
named
[ ! -s "$tmp/rec/calls" ] || fail "without root or sudo it called: $(cat "$tmp/rec/calls")"
run "no root, no sudo, dry run" 1 user "$tmp/bare" --dry-run test
named

# apt-get fails: status 1 and the packages named.
export FAKE_APT_STATUS=100
run "apt-get fails" 1 root "$fakepath" test
expect_contains "$tmp/out" "the packages needed are: libgtest-dev libbenchmark-dev"
unset FAKE_APT_STATUS

# Nothing missing: nothing is run, also for a user without sudo.
missing=""
run "all present" 0 root "$fakepath" --dry-run play
expect_contains "$tmp/out" "nothing to install"
run "all present, user" 0 user "$fakepath" play
[ ! -s "$tmp/rec/calls" ] || fail "with nothing missing it called: $(cat "$tmp/rec/calls")"

# A wrong command line.
run "no profile" 2 root "$fakepath"
run "unknown profile" 2 root "$fakepath" everything
run "two profiles" 2 root "$fakepath" play test
echo "install-deps ok"
