#!/usr/bin/env bash
# The movers on two builds in one run: rounds alternate the server (and load
# generator) of build A and of build B, each on a fresh server with its own
# accounts, so that a change is measured against the code before it on the
# same machine at the same time. Odd rounds run A first, even rounds B
# first, so a machine whose load drifts favours neither. Prints every run,
# the ratio B/A of each round (its two runs are back to back), and the
# medians.
#
#   bench/confronta.sh <bindir A> <bindir B>
#   GIOCATORI=300 LAVORATORI=4 SECONDI=6 TURNI=5 bench/confronta.sh /tmp/prima/bin build/bin
set -euo pipefail

A=$(cd "${1:?uso: confronta.sh <bindir A> <bindir B>}" && pwd)
B=$(cd "${2:?uso: confronta.sh <bindir A> <bindir B>}" && pwd)
GIOCATORI=${GIOCATORI:-300}
LAVORATORI=${LAVORATORI:-4}
SECONDI=${SECONDI:-6}
TURNI=${TURNI:-5}
PASSWORD=segreto

WORK=$(mktemp -d /tmp/bench-confronta.XXXXXX)
PIDS=()
# shellcheck source=bench/comune.sh
source "$(dirname "$0")/comune.sh"
trap pulisci EXIT

HASH=$("$A/carico" hash "$PASSWORD")
conti() { awk -v p="$2" -v n="$3" -v h="$HASH" 'BEGIN { for (i = 0; i < n; i++) print p i ":" h }' >>"$1"; }

echo "A: $A"
echo "B: $B"
echo "$GIOCATORI movers, $LAVORATORI generator workers, ${SECONDI}s measured, $TURNI rounds (A B, B A, ...)"
GA=(); GB=(); PA=(); PB=(); CA=(); CB=(); RG=(); RC=()
for ((t = 1; t <= TURNI; t++)); do
  ordine="A B"
  [ $((t % 2)) = 0 ] && ordine="B A"
  ga=""; gb=""
  for lato in $ordine; do
    if [ "$lato" = A ]; then BIN=$A; else BIN=$B; fi
    d="$WORK/$lato-$t"
    mkdir -p "$d"
    conti "$d/utenti.txt" m "$GIOCATORI"
    avvia_server "$d" || continue
    r=$("$BIN/carico" mosse "$PORTA" "$GIOCATORI" "$SECONDI" m 0 "$PASSWORD" "$LAVORATORI" "$SPID" || true)
    ferma "$SPID"
    printf '  %s round %d: %s\n' "$lato" "$t" "$r"
    if [ "$(campo "$r" errori)" != 0 ]; then echo "    -> FAILED RUN, left out"; continue; fi
    if [ "$lato" = A ]; then
      GA+=("$(campo "$r" giri_s)"); PA+=("$(campo "$r" p99_us)"); CA+=("$(campo "$r" server_cpu_us)")
      ga=$(campo "$r" giri_s); ca=$(campo "$r" server_cpu_us)
    else
      GB+=("$(campo "$r" giri_s)"); PB+=("$(campo "$r" p99_us)"); CB+=("$(campo "$r" server_cpu_us)")
      gb=$(campo "$r" giri_s); cb=$(campo "$r" server_cpu_us)
    fi
  done
  if [ -n "$ga" ] && [ -n "$gb" ]; then
    RG+=("$(rapporto "$gb" "$ga")"); RC+=("$(rapporto "$cb" "$ca")")
    echo "    -> round $t, B/A: throughput ${RG[-1]}, server CPU per round trip ${RC[-1]}"
  fi
done
echo "round trips/s (median): A $(echo "${GA[*]}" | mediana), B $(echo "${GB[*]}" | mediana)"
echo "p99 us (median): A $(echo "${PA[*]}" | mediana), B $(echo "${PB[*]}" | mediana)"
echo "server CPU us per round trip (median): A $(echo "${CA[*]}" | mediana), B $(echo "${CB[*]}" | mediana)"
echo "B/A per round (median): throughput $(echo "${RG[*]}" | mediana), server CPU per round trip $(echo "${RC[*]}" | mediana)"
