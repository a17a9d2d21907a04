#!/usr/bin/env bash
# The service unit, installed into a temporary prefix, passes
# systemd-analyze verify for an instance (its ExecStart and its
# Documentation page exist there), keeps an exposure of at most 2.0 in the
# offline security analysis, and stops the server the way it can stop.
# Usage: service_unit.sh <build dir>
. "$(dirname "$0")/common.sh"
build=$1
timeout 120 cmake --install "$build" --prefix "$tmp/p" >"$tmp/out" 2>&1 || { cat "$tmp/out"; fail "cmake --install"; }
units="$tmp/p/lib/systemd/system"
unit="$units/tesoro-server@.service"
ln -s "tesoro-server@.service" "$units/tesoro-server@5000.service"

MANPATH="$tmp/p/share/man" timeout 60 systemd-analyze verify "$units/tesoro-server@5000.service" >"$tmp/verify" 2>&1 \
    || { cat "$tmp/verify" >&2; fail "systemd-analyze verify"; }
# verify also reports unknown or misplaced settings, without failing.
! grep -q "tesoro-server@" "$tmp/verify" || { cat "$tmp/verify" >&2; fail "systemd-analyze verify reported on the unit"; }

timeout 60 systemd-analyze security --offline=yes --threshold=20 "$units/tesoro-server@5000.service" >"$tmp/security" 2>&1 \
    || { grep -v '✓' "$tmp/security" >&2; fail "exposure above 2.0"; }

# SIGTERM is ignored by the server: SIGINT stops it, SIGKILL after a bound.
for line in "KillSignal=SIGINT" "TimeoutStopSec=" "Restart=on-failure" "StateDirectory=tesoro-%i" \
            "WorkingDirectory=%S/tesoro-%i" "DynamicUser=yes" "ProtectSystem=strict" \
            "RestrictAddressFamilies=AF_INET AF_INET6"; do
    expect_contains "$unit" "$line"
done
expect_lacks "$unit" "SendSIGKILL=no"

# The web page's unit, when tesoro-web is built: the same checks, and it
# shares the server's user so that it can read the log.
web="$units/tesoro-web@.service"
if [ -e "$web" ]; then
    ln -s "tesoro-web@.service" "$units/tesoro-web@5000.service"
    MANPATH="$tmp/p/share/man" timeout 60 systemd-analyze verify "$units/tesoro-web@5000.service" >"$tmp/verify" 2>&1 \
        || { cat "$tmp/verify" >&2; fail "systemd-analyze verify of the web unit"; }
    ! grep -q "tesoro-web@" "$tmp/verify" || { cat "$tmp/verify" >&2; fail "systemd-analyze verify reported on the web unit"; }
    timeout 60 systemd-analyze security --offline=yes --threshold=20 "$units/tesoro-web@5000.service" >"$tmp/security" 2>&1 \
        || { grep -v '✓' "$tmp/security" >&2; fail "web unit exposure above 2.0"; }
    user=$(sed -n 's/^User=//p' "$unit")
    [ -n "$user" ] && expect_contains "$web" "User=$user"
    expect_contains "$web" "ReadOnlyPaths=%S/tesoro-%i"
    expect_contains "$web" "--log %S/tesoro-%i/log.txt"
fi
echo "service unit ok"
