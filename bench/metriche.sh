#!/usr/bin/env bash
# What a Prometheus scrape costs the game: MONDI worlds as processes, each
# serving its metrics on a port of its own, with GIOCATORI movers in every
# world at once, in rounds alternating between a real Prometheus scraping
# every world every INTERVALLO seconds and no Prometheus at all. Prints the
# ratio of the movers' p99 with the scrapes to without, per round and its
# median.
#
#   bench/metriche.sh <bindir>
#   MONDI=20 GIOCATORI=20 INTERVALLO=1 SECONDI=6 TURNI=3 bench/metriche.sh build/bin
set -euo pipefail

BIN=$(cd "${1:?uso: metriche.sh <bindir>}" && pwd)
SECONDI=${SECONDI:-6}
TURNI=${TURNI:-3}
MONDI=${MONDI:-20}
GIOCATORI=${GIOCATORI:-20}
INTERVALLO=${INTERVALLO:-1}
PASSWORD=segreto
CARICO="$BIN/carico"

command -v prometheus >/dev/null || { echo "== Prometheus's scrapes: no prometheus, skipped"; exit 0; }

WORK=$(mktemp -d /tmp/bench-metriche.XXXXXX)
PIDS=()
# shellcheck source=bench/comune.sh
source "$(dirname "$0")/comune.sh"
trap pulisci EXIT

HASH=$("$CARICO" hash "$PASSWORD")
generatore
echo

echo "== Prometheus scraping $MONDI worlds every ${INTERVALLO}s against no scrapes, $GIOCATORI movers per world (${SECONDI}s, $TURNI rounds)"
# The metrics ports: a run of free ones below the ephemeral range.
METRICHE_DA=$(python3 -c 'import random, socket, sys
n = int(sys.argv[1])
while True:
    base = random.randrange(20000, 32000 - n)
    prese = []
    try:
        for p in range(base, base + n):
            s = socket.socket(); s.bind(("127.0.0.1", p)); prese.append(s)
    except OSError:
        continue
    finally:
        for s in prese: s.close()
    print(base); break' "$MONDI")
avvia_mondi "$MONDI" $((GIOCATORI * TURNI))
PP=$(porta_libera)
{
  printf 'global:\n  scrape_interval: %ss\n  scrape_timeout: %ss\nscrape_configs:\n  - job_name: mondi\n    static_configs:\n      - targets:\n' \
    "$INTERVALLO" "$INTERVALLO"
  for ((i = 0; i < MONDI; i++)); do printf '        - "127.0.0.1:%d"\n' $((METRICHE_DA + i)); done
} >"$WORK/prometheus.yml"

# con_prometheus: Prometheus up and every world scraped once, before the movers.
con_prometheus() {
  rm -rf "$WORK/tsdb"
  prometheus --config.file="$WORK/prometheus.yml" --storage.tsdb.path="$WORK/tsdb" \
    --web.listen-address="127.0.0.1:$PP" >"$WORK/prometheus.log" 2>&1 &
  PROM=$!; PIDS+=("$PROM")
  local i
  for ((i = 0; i < 600; i++)); do
    su=$(python3 -c 'import json, sys, urllib.request
try:
    r = json.load(urllib.request.urlopen("http://127.0.0.1:%s/api/v1/query?query=sum(up)" % sys.argv[1], timeout=2))
    print(int(float(r["data"]["result"][0]["value"][1])))
except Exception:
    print(0)' "$PP")
    [ "$su" = "$MONDI" ] && return 0
    sleep 0.1
  done
  echo "  Prometheus did not scrape every world" >&2
  return 1
}

RAPPORTI=() CON=() SENZA=() LEGATI=0
for ((t = 1; t <= TURNI; t++)); do
  primo=$(((t - 1) * GIOCATORI))
  senza() {
    mosse_mondi "$primo" "${MONDI_PORTE[@]}"
    echo "  round $t, no scrapes:   ${M_GIRI} round trips/s, p99 median of worlds ${M_P99}us (worst ${M_P99_MAX}us), bound by the generator: $M_LEGATI, failed: $M_ERRORI"
    S_P99=$M_P99; LEGATI=$((LEGATI + M_LEGATI))
  }
  con() {
    con_prometheus
    mosse_mondi "$primo" "${MONDI_PORTE[@]}"
    local scrapes
    scrapes=$(python3 -c 'import sys, urllib.request
print(urllib.request.urlopen("http://127.0.0.1:%s/metrics" % sys.argv[1], timeout=5).read().decode())' "$PP" | awk '/^prometheus_target_interval_length_seconds_count/ { s += $2 } END { print s + 0 }')
    ferma "$PROM"
    echo "  round $t, with scrapes: ${M_GIRI} round trips/s, p99 median of worlds ${M_P99}us (worst ${M_P99_MAX}us), bound by the generator: $M_LEGATI, failed: $M_ERRORI; scrapes done: $scrapes"
    C_P99=$M_P99; LEGATI=$((LEGATI + M_LEGATI))
  }
  if ((t % 2)); then senza; con; else con; senza; fi
  RAPPORTI+=("$(rapporto "$C_P99" "$S_P99")"); CON+=("$C_P99"); SENZA+=("$S_P99")
done
R=$(echo "${RAPPORTI[*]}" | mediana)
echo "  movers' p99 (median of rounds): with scrapes $(echo "${CON[*]}" | mediana)us, without $(echo "${SENZA[*]}" | mediana)us; ratio per round ${RAPPORTI[*]}, median $R $(esito "$R" 1.05)"
echo "  worlds' runs bound by the generator: $LEGATI of $((2 * TURNI * MONDI)) ($LAVORATORI workers shared by the worlds)"
