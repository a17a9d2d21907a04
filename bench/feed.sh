#!/usr/bin/env bash
# The match feed: 300 movers with 256 watchers against the same run without
# them (rounds alternating, a fresh server each run), how long a move takes
# to show in the watchers' frames, and the start-up reading of a 1 GB log
# into the standings (time and peak memory). The movers take the workers of
# the generator's ceiling search (run.sh's, or one of its own), and each
# movers run says whether the generator set its pace.
#
#   bench/feed.sh <bindir>            (run by bench/run.sh)
#   SECONDI=6 TURNI=3 OSSERVATORI=256 MOVERS=300 LOG_MB=1024 bench/feed.sh build/bin
#   TURNI=0 bench/feed.sh build/bin      (the standings alone)
set -euo pipefail

BIN=$(cd "${1:?uso: feed.sh <bindir>}" && pwd)
SECONDI=${SECONDI:-6}
TURNI=${TURNI:-3}
OSSERVATORI=${OSSERVATORI:-256}
MOVERS=${MOVERS:-300}
LOG_MB=${LOG_MB:-1024}
VINCITORI=${VINCITORI:-10000}
PASSWORD=segreto
CARICO="$BIN/carico"

WORK=$(mktemp -d /tmp/bench-feed.XXXXXX)
PIDS=()
# shellcheck source=bench/comune.sh
source "$(dirname "$0")/comune.sh"
trap pulisci EXIT

conti() {
  awk -v n="$MOVERS" -v h="$HASH" 'BEGIN { for (i = 0; i < n; i++) print "m" i ":" h; print "sonda:" h }' >"$1/utenti.txt"
}

HASH=$("$CARICO" hash "$PASSWORD")

if ((TURNI > 0)); then
generatore
echo "== Feed: $MOVERS movers with $OSSERVATORI watchers against the same run without them (${SECONDI}s, $TURNI rounds)"
S_GIRI=(); S_P99=(); C_GIRI=(); C_P99=(); VISTA=(); LEGATI=0
for ((t = 1; t <= TURNI; t++)); do
  d="$WORK/senza-$t"; mkdir -p "$d"; conti "$d"; avvia_server "$d"
  r=$(mosse_su "$PORTA" "$MOVERS" "$LAVORATORI" m 0 "$SPID"); ferma "$SPID"
  v=$(vincolo "$r" project); [ "${v#not}" = "$v" ] && LEGATI=$((LEGATI + 1))
  echo "  round $t, without watchers: $r"
  echo "           -> $v"
  S_GIRI+=("$(campo "$r" giri_s)"); S_P99+=("$(campo "$r" p99_us)")

  d="$WORK/con-$t"; mkdir -p "$d"; conti "$d"; avvia_server "$d"
  "$BIN/osservatori" guarda "$PORTA" "$OSSERVATORI" $((SECONDI + 2)) sonda "$PASSWORD" >"$d/osservatori.out" & OPID=$!; PIDS+=("$OPID")
  attendi_testo "$d/osservatori.out" pronti 200
  r=$(mosse_su "$PORTA" "$MOVERS" "$LAVORATORI" m 0 "$SPID")
  wait "$OPID" || true; ferma "$SPID"
  o=$(tail -1 "$d/osservatori.out")
  v=$(vincolo "$r" project); [ "${v#not}" = "$v" ] && LEGATI=$((LEGATI + 1))
  echo "  round $t, with watchers:    $r"
  echo "           -> $v"
  echo "  round $t, the watchers:     $o"
  C_GIRI+=("$(campo "$r" giri_s)"); C_P99+=("$(campo "$r" p99_us)"); VISTA+=("$(campo "$o" vista_p99_ms)")
done
sg=$(echo "${S_GIRI[*]}" | mediana); cg=$(echo "${C_GIRI[*]}" | mediana)
sp=$(echo "${S_P99[*]}" | mediana); cp=$(echo "${C_P99[*]}" | mediana)
vp=$(echo "${VISTA[*]}" | mediana)
RF1=$(rapporto "$cg" "$sg"); RF2=$(rapporto "$cp" "$sp")
echo "  throughput (median): with watchers $cg/s, without $sg/s, ratio $RF1 $(esito "$RF1" 0.95 '>=')"
echo "  p99 latency (median): with watchers ${cp}us, without ${sp}us, ratio $RF2 $(esito "$RF2" 1.2 '<=')"
echo "  a move seen by the watchers, p99 (median of rounds): ${vp} ms $(esito "$vp" 50 '<=')"
echo "  movers' runs bound by the generator: $LEGATI of $((2 * TURNI)) ($LAVORATORI workers)"
echo
fi

echo "== Standings: the server reads a ${LOG_MB} MB log.txt with $VINCITORI winners at start-up"
d="$WORK/registro"; mkdir -p "$d"
g=$("$BIN/osservatori" registro "$d/log.txt" "$LOG_MB" "$VINCITORI")
echo "  log written: $g"
inizio=$(date +%s%N)
avvia_server "$d"
pronto=$((($(date +%s%N) - inizio) / 1000000))
r=$("$BIN/osservatori" classifica "$PORTA" "$VINCITORI" 120 || true)
letto=$(campo "$r" classifica_pronta_ms)
hwm=$(awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$SPID/status")
rss=$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$SPID/status")
ferma "$SPID"
echo "  the server was up after ${pronto} ms (the log is read in the background)"
echo "  standings complete ${letto} ms after a watcher connected; server peak memory ${hwm} MB, ${rss} MB resident after"
d2="$WORK/registro-piccolo"; mkdir -p "$d2"
"$BIN/osservatori" registro "$d2/log.txt" $((LOG_MB / 8)) "$VINCITORI" >/dev/null
avvia_server "$d2"
"$BIN/osservatori" classifica "$PORTA" "$VINCITORI" 120 >/dev/null || true
hwm2=$(awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$SPID/status")
ferma "$SPID"
echo "  the same winners in a $((LOG_MB / 8)) MB log: peak memory ${hwm2} MB (memory follows the winners, not the log)"

