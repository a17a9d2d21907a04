#!/usr/bin/env bash
# The cost of match recordings: the movers' throughput and p99 with
# recordings on (the default) against off (TESORO_PARTITE=0), alternating in
# one run on fresh servers, and the size the recording grows by per second
# of a crowded match. Then the size of the recording of one whole match of
# 50 bots, who move a few times a second like people do (PARTITA=0 skips
# it: it takes up to the match's 120 s).
#
# With UGUALI=1 both halves of each round run without recordings: the two
# figures then differ only by the machine's own noise.
#
#   bench/partite.sh <bindir>
#   GIOCATORI=50 SECONDI=6 TURNI=5 PARTITA=1 bench/partite.sh build/bin
set -euo pipefail

BIN=$(cd "${1:?uso: partite.sh <bindir>}" && pwd)
SECONDI=${SECONDI:-6}
TURNI=${TURNI:-5}
PARTITA=${PARTITA:-1}
UGUALI=${UGUALI:-0}
GIOCATORI=${GIOCATORI:-50}
PASSWORD=segreto
CARICO="$BIN/carico"
WORK=$(mktemp -d /tmp/bench.XXXXXX)
PIDS=()
# shellcheck source=bench/comune.sh
source "$(dirname "$0")/comune.sh"
trap pulisci EXIT

HASH=$("$CARICO" hash "$PASSWORD")
conti() { awk -v p="$2" -v n="$3" -v h="$HASH" 'BEGIN { for (i = 0; i < n; i++) print p i ":" h }' >>"$1"; }

echo "Machine: $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg); $GIOCATORI movers, ${SECONDI}s, $TURNI rounds"
GS=() PS=() GN=() PN=() BYTE_S=()
for ((t = 0; t < TURNI; t++)); do
  for modo in con senza; do
    d="$WORK/$modo$t"
    mkdir -p "$d"; conti "$d/utenti.txt" m "$GIOCATORI"
    if [ "$modo" = senza ] || [ "$UGUALI" = 1 ]; then export TESORO_PARTITE=0; else unset TESORO_PARTITE; fi
    avvia_server "$d"
    unset TESORO_PARTITE
    r=$("$CARICO" mosse "$PORTA" "$GIOCATORI" "$SECONDI" m 0 "$PASSWORD" || true)
    echo "  round $t, recordings $modo: $r"
    if [ "$modo" = con ]; then
      GS+=("$(campo "$r" giri_s)"); PS+=("$(campo "$r" p99_us)")
      byte=$(cat "$d"/partite/*.partita 2>/dev/null | wc -c || true)
      BYTE_S+=("$(awk -v b="$byte" -v s="$SECONDI" 'BEGIN { printf "%.0f", b / (s + 1) }')")
    else
      GN+=("$(campo "$r" giri_s)"); PN+=("$(campo "$r" p99_us)")
    fi
    ferma "$SPID"
  done
done
G1=$(echo "${GS[@]}" | mediana); G0=$(echo "${GN[@]}" | mediana)
P1=$(echo "${PS[@]}" | mediana); P0=$(echo "${PN[@]}" | mediana)
B=$(echo "${BYTE_S[@]}" | mediana)
echo "  throughput (median): on $G1/s, off $G0/s, ratio $(rapporto "$G1" "$G0") $(esito "$(rapporto "$G1" "$G0")" 0.97 '>=')"
echo "  p99 (median): on ${P1}us, off ${P0}us, ratio $(rapporto "$P1" "$P0") $(esito "$(rapporto "$P1" "$P0")" 1.03 '<=')"
echo "  recording: ${B} bytes per second of this match, so $(awk -v b="$B" 'BEGIN { printf "%.1f", b * 120 / 1048576 }') MB for 120 s"

[ "$PARTITA" = 1 ] || exit 0
# One whole match of bots: the recording is complete once its outcome is in.
d="$WORK/bot"
avvia_server "$d"
"$BIN/bot" --livello facile 127.0.0.1 "$PORTA" 50 >"$d/bot.out" 2>&1 & BPID=$!; PIDS+=("$BPID")
for ((i = 0; i < 1400; i++)); do
  f=$(ls "$d"/partite/*.partita 2>/dev/null | head -1 || true)
  [ -n "$f" ] && grep -q '^fine$' "$f" && break
  sleep 0.1
done
ferma "$BPID"; ferma "$SPID"
if [ -n "${f:-}" ] && grep -q '^fine$' "$f"; then
  righe=$(grep -c -E '^[0-9]+ (entra|mossa|assente|torna|esce) ' "$f" || true)
  durata=$(awk '$2 == "esito" { printf "%.0f", $1 / 1000 }' "$f")
  echo "  a whole match of 50 bots: $(wc -c <"$f") bytes, $righe events, over ${durata}s ($(grep -o 'esito [a-z]*' "$f"))"
else
  echo "  a whole match of 50 bots: no complete recording within 140 s" >&2
fi
