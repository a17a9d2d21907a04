#!/usr/bin/env bash
# The movers against two builds of the server in one run, to show what a
# change costs: TURNI alternating rounds of the server of <bindir-before>
# and of <bindir-after>, each on a fresh server in its own directory, N
# movers each, driven by the carico of <bindir-after>. Prints every run, the
# medians, and each round's after/before throughput ratio.
#
#   bench/prima_dopo.sh <bindir-before> <bindir-after>
#   TURNI=5 SECONDI=6 LAVORATORI=8 N=300 bench/prima_dopo.sh /tmp/prima/build/bin build/bin
set -euo pipefail

PRIMA=$(cd "${1:?uso: prima_dopo.sh <bindir-prima> <bindir-dopo>}" && pwd)
DOPO=$(cd "${2:?uso: prima_dopo.sh <bindir-prima> <bindir-dopo>}" && pwd)
SECONDI=${SECONDI:-6}        # measured seconds of each run, after 1 s of warm-up
TURNI=${TURNI:-5}            # alternating rounds
LAVORATORI=${LAVORATORI:-8}  # the generator's workers
N=${N:-300}                  # movers
PASSWORD=segreto
CARICO="$DOPO/carico"

WORK=$(mktemp -d /tmp/bench-prima-dopo.XXXXXX)
PIDS=()
BIN=$DOPO
# shellcheck source=bench/comune.sh
source "$(dirname "$0")/comune.sh"
trap pulisci EXIT

HASH=$("$CARICO" hash "$PASSWORD")
conti() { awk -v p="$2" -v n="$3" -v h="$HASH" 'BEGIN { for (i = 0; i < n; i++) print p i ":" h }' >>"$1"; }

echo "Movers: $N, ${SECONDI}s measured, $TURNI rounds, $LAVORATORI generator workers"
echo "before: $PRIMA/server"
echo "after:  $DOPO/server"
gp=() gd=() pp=() pd=() cp=() cd=() appaiati=""
for ((t = 1; t <= TURNI; t++)); do
  for tipo in prima dopo; do
    if [ "$tipo" = prima ]; then BIN=$PRIMA; else BIN=$DOPO; fi
    d="$WORK/$tipo-$t"
    avvia_server "$d"
    conti "$d/utenti.txt" m "$N"
    r=$("$CARICO" mosse "$PORTA" "$N" "$SECONDI" m 0 "$PASSWORD" "$LAVORATORI" "$SPID" || true)
    ferma "$SPID"
    printf '  %-5s round %d: %s\n' "$tipo" "$t" "$r"
    if [ "$tipo" = prima ]; then gp+=("$(campo "$r" giri_s)"); pp+=("$(campo "$r" p99_us)"); cp+=("$(campo "$r" server_cpu_us)")
    else gd+=("$(campo "$r" giri_s)"); pd+=("$(campo "$r" p99_us)"); cd+=("$(campo "$r" server_cpu_us)"); fi
  done
  appaiati="$appaiati $(rapporto "${gd[t - 1]}" "${gp[t - 1]}")"
done
MP=$(echo "${gp[*]}" | mediana); MD=$(echo "${gd[*]}" | mediana)
PP=$(echo "${pp[*]}" | mediana); PD=$(echo "${pd[*]}" | mediana)
echo "throughput (median): before $MP/s, after $MD/s, ratio after/before $(rapporto "$MD" "$MP")"
echo "p99 latency (median): before ${PP}us, after ${PD}us, ratio after/before $(rapporto "$PD" "$PP")"
echo "throughput ratios of the paired rounds (after/before):$appaiati"
# The server's CPU time per round trip moves less with the machine's other
# load than the rates do.
MCP=$(echo "${cp[*]}" | mediana); MCD=$(echo "${cd[*]}" | mediana)
echo "server CPU per round trip (median): before ${MCP}us, after ${MCD}us, ratio after/before $(rapporto "$MCD" "$MCP")"
