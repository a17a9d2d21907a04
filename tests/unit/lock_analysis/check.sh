#!/usr/bin/env bash
# The lock annotations of server/lock.h are live: clang's analysis, as an
# error, rejects unlocked.cpp with exactly the diagnostic written on each of
# its "atteso:" lines, and accepts its twin locked.cpp; the build's own
# compiler accepts locked.cpp with every warning as an error, so that on a
# compiler without the analysis the annotations vanish without a trace.
# Usage: check.sh <source dir> <the build's C++ compiler>. Skipped (77)
# without clang++.
set -u
src="$1"
cxx="$2"
here="$src/tests/unit/lock_analysis"
flags=(-std=c++20 -fsyntax-only -I "$src/server")

command -v clang++ >/dev/null || { echo "clang++ not found: skipped"; exit 77; }

fallito=0
if ! out=$(clang++ "${flags[@]}" -Wthread-safety -Werror "$here/locked.cpp" 2>&1); then
    echo "clang rejects locked.cpp:"; echo "$out"; fallito=1
fi
if ! out=$("$cxx" "${flags[@]}" -Wall -Wextra -Werror "$here/locked.cpp" 2>&1); then
    echo "$cxx rejects locked.cpp:"; echo "$out"; fallito=1
fi

if out=$(clang++ "${flags[@]}" -Wthread-safety -Werror "$here/unlocked.cpp" 2>&1); then
    echo "clang accepts unlocked.cpp: the annotations are not checked"; fallito=1
fi
errori=$(grep -c 'error:' <<<"$out")
attesi=0
while IFS=: read -r riga messaggio; do
    attesi=$((attesi + 1))
    messaggio="${messaggio# }"
    if ! grep -F "unlocked.cpp:$riga:" <<<"$out" | grep -qF "$messaggio"; then
        echo "line $riga of unlocked.cpp: no \"$messaggio\""; fallito=1
    fi
done < <(grep -n 'atteso:' "$here/unlocked.cpp" | grep -v '"atteso:"' | sed 's/^\([0-9]*\):.*atteso:/\1:/')
if [ "$errori" -ne "$attesi" ]; then
    echo "unlocked.cpp: $errori errors for $attesi expected ones"; fallito=1
fi
[ "$fallito" -eq 0 ] || { echo "$out"; exit 1; }
echo "clang rejects the $attesi unlocked uses and accepts their locked twin"
