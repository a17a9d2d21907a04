# Helpers of the packaging checks: a fresh temporary directory removed at the
# end, and failures that say what was expected.
set -euo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tesoro-packaging.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

expect_file() {
    [ -f "$1" ] || fail "missing $1"
}

expect_executable() {
    [ -f "$1" ] && [ -x "$1" ] || fail "missing or not executable: $1"
}

expect_absent() {
    [ ! -e "$1" ] || fail "should not exist: $1"
}

# expect_contains <file> <fixed text>
expect_contains() {
    grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$1 lacks: $2"; }
}

# expect_lacks <file> <fixed text>
expect_lacks() {
    ! grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$1 should not hold: $2"; }
}
