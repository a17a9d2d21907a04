#!/usr/bin/env bash
# The address that the play script offers friends, in network namespaces of
# the test's own: loopback alone gives 127.0.0.1, a host with IPv6 only its
# global IPv6 address, a host with both its IPv4 address. Root only (skipped,
# status 77, elsewhere).
# Usage: play_address.sh <source dir>
. "$(dirname "$0")/common.sh"
src=$1
[ "$(id -u)" = 0 ] || { echo "SKIP: network namespaces need root"; exit 77; }
command -v ip >/dev/null && command -v unshare >/dev/null || { echo "SKIP: needs ip (iproute2) and unshare"; exit 77; }
sed -n '/^indirizzo_per_amici() {/,/^}/p' "$src/tools/play.sh" >"$tmp/funzione.sh"
[ -s "$tmp/funzione.sh" ] || fail "indirizzo_per_amici not found in tools/play.sh"

# in_rete <set-up commands>: the function's answer in a fresh namespace
# whose loopback is up, after the commands.
in_rete() {
    timeout 30 unshare -n bash -c "ip link set lo up && $1 && . '$tmp/funzione.sh' && indirizzo_per_amici"
}
unshare -n true 2>/dev/null || { echo "SKIP: no network namespace of its own"; exit 77; }
veth="ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up"
in_rete "$veth" >/dev/null 2>&1 || { echo "SKIP: no veth pairs in this kernel"; exit 77; }
v6="ip -6 addr add 2001:db8:77::5/64 dev v0 nodad && ip -6 route add default via 2001:db8:77::1 dev v0"
v4="ip addr add 192.0.2.9/24 dev v0 && ip route add default via 192.0.2.1 dev v0"

got=$(in_rete true) ; [ "$got" = 127.0.0.1 ] || fail "loopback alone: '$got'"
got=$(in_rete "$veth && $v6") ; [ "$got" = 2001:db8:77::5 ] || fail "IPv6 only: '$got'"
got=$(in_rete "$veth && $v6 && $v4") ; [ "$got" = 192.0.2.9 ] || fail "both families: '$got'"
echo "play address ok"
