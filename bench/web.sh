#!/usr/bin/env bash
# The visitors of tesoro-web: 1,000 viewers poll /stato.json twice a second
# (as the page's script does) beside 100 movers on the game server. Prints
# the p99 of /stato.json, how long a move takes to show in the page's data
# (p99), and the movers' p99 with the viewers against the same run without
# them (tesoro-web watching in both), rounds alternating. The movers' figure
# is the median of each round's ratio: the two runs of a round are back to
# back, so a machine whose load drifts (others' builds and tests) weighs on
# both alike. The movers take the workers of the generator's ceiling search
# (run.sh's, or one of its own), and each movers run says whether the
# generator set its pace.
#
#   bench/web.sh <bindir>            (run by bench/run.sh)
#   SECONDI=6 TURNI=3 SPETTATORI=1000 bench/web.sh build/bin
set -euo pipefail

BIN=$(cd "${1:?uso: web.sh <bindir>}" && pwd)
SECONDI=${SECONDI:-6}
TURNI=${TURNI:-3}
SPETTATORI=${SPETTATORI:-1000}
MOVERS=${MOVERS:-100}
PASSWORD=segreto
CARICO="$BIN/carico"

[ -x "$BIN/tesoro-web" ] || { echo "== tesoro-web: not built (libmicrohttpd-dev), skipped"; exit 0; }

WORK=$(mktemp -d /tmp/bench-web.XXXXXX)
PIDS=()
# shellcheck source=bench/comune.sh
source "$(dirname "$0")/comune.sh"
trap pulisci EXIT

HASH=$("$CARICO" hash "$PASSWORD")
generatore

echo "== tesoro-web: $SPETTATORI viewers polling /stato.json every 500 ms beside $MOVERS movers (${SECONDI}s, $TURNI rounds)"
P99=() VISTA=() SENZA=() CON=() RAPPORTI=() LEGATI=0
for ((t = 1; t <= TURNI; t++)); do
  d="$WORK/web-$t"; mkdir -p "$d"
  awk -v n="$((2 * MOVERS))" -v h="$HASH" 'BEGIN { for (i = 0; i < n; i++) print "m" i ":" h; print "osservato:" h }' >"$d/utenti.txt"
  avvia_server "$d"
  # Every viewer comes from 127.0.0.1: named as a front, so that the bound of
  # connections per address does not turn the crowd away.
  "$BIN/tesoro-web" 127.0.0.1 "$PORTA" --listen 127.0.0.1:0 --proxy 127.0.0.1 >"$d/web.out" 2>"$d/web.err" & WPID=$!; PIDS+=("$WPID")
  attendi_testo "$d/web.out" "in ascolto su" 100
  WEBPORTA=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$d/web.out")

  legato() { local v; v=$(vincolo "$1" project); [ "${v#not}" = "$v" ] && LEGATI=$((LEGATI + 1)); echo "           -> $v"; }
  senza() {
    r=$(mosse_su "$PORTA" "$MOVERS" "$LAVORATORI" m 0 "$SPID")
    echo "  round $t, movers without viewers: $r"; legato "$r"; SENZA+=("$(campo "$r" p99_us)")
  }
  con() {
    "$BIN/spettatori" "$WEBPORTA" "$PORTA" "$SPETTATORI" $((SECONDI + 4)) osservato "$PASSWORD" >"$d/spettatori.out" & VPID=$!; PIDS+=("$VPID")
    sleep 2
    r=$(mosse_su "$PORTA" "$MOVERS" "$LAVORATORI" m "$MOVERS" "$SPID")
    wait "$VPID" || true
    v=$(cat "$d/spettatori.out")
    echo "  round $t, movers with viewers:    $r"; legato "$r"
    echo "  round $t, viewers:                $v"
    CON+=("$(campo "$r" p99_us)"); P99+=("$(campo "$v" p99_ms)")
    # No move seen at all is no figure: it counts as a miss.
    if [ "$(campo "$v" viste)" = 0 ]; then VISTA+=(999999); else VISTA+=("$(campo "$v" vista_p99_ms)"); fi
  }
  if ((t % 2)); then senza; con; else con; senza; fi
  RAPPORTI+=("$(rapporto "${CON[-1]}" "${SENZA[-1]}")")
  echo "  round $t, tesoro-web: $(awk '/^VmHWM/ { printf "peak RSS %.1f MB", $2 / 1024 }' "/proc/$WPID/status")"
  ferma "$WPID"; ferma "$SPID"
done
p=$(echo "${P99[*]}" | mediana); v=$(echo "${VISTA[*]}" | mediana)
s=$(echo "${SENZA[*]}" | mediana); c=$(echo "${CON[*]}" | mediana); R=$(echo "${RAPPORTI[*]}" | mediana)
echo "  /stato.json p99 (median of rounds): ${p} ms $(esito "$p" 50)"
echo "  a move shows in the page's data, p99 (median): ${v} ms $(esito "$v" 1000)"
echo "  movers' p99 (median): without viewers ${s}us, with ${c}us; ratio per round ${RAPPORTI[*]}, median $R $(esito "$R" 1.1)"
echo "  movers' runs bound by the generator: $LEGATI of $((2 * TURNI)) ($LAVORATORI workers)"
