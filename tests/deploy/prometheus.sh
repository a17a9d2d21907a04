#!/usr/bin/env bash
# A real Prometheus scrapes tesoro-web's /metrics, which carries the figures
# of the world it watches: after a bot has won a whole match, the counter of
# matches won, read back through Prometheus's HTTP API, says so, and the
# scrape itself is healthy. Skipped, saying why, without prometheus.
# Usage: prometheus.sh <build dir>
. "$(dirname "$0")/comune.sh"
bin=$1/bin
command -v prometheus >/dev/null || { echo "skipped: no prometheus (tools/setup/install-deps.sh ci)"; exit 77; }

pids=()
finisci() {
    local rc=$?
    for p in "${pids[@]}"; do
        kill -INT "$p" 2>/dev/null || true
    done
    for p in "${pids[@]}"; do
        # Each has 10 s to end on the interrupt, then is killed.
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$tmp"
    exit $rc
}
trap finisci EXIT

read -r pg pm pw pp <<<"$(porte_libere 4 | tr '\n' ' ')"
mkdir "$tmp/mondo"
(cd "$tmp/mondo" && TESORO_METRICHE=$pm exec "$bin/server" "$pg" >/dev/null 2>"$tmp/server.err") &
pids+=($!)
aspetta 10 feed_risponde "$pg" || { cat "$tmp/server.err" >&2; fail "the server did not start"; }
"$bin/tesoro-web" 127.0.0.1 "$pg" --listen "127.0.0.1:$pw" --metriche-porta "$pm" >"$tmp/web.out" 2>&1 &
pids+=($!)
aspetta 10 prendi "$pw" /metrics || fail "tesoro-web did not start"

cat >"$tmp/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: tesoro
    static_configs:
      - targets: ["127.0.0.1:$pw"]
YML
promtool check config "$tmp/prometheus.yml" >/dev/null || fail "promtool check config"
prometheus --config.file="$tmp/prometheus.yml" --storage.tsdb.path="$tmp/tsdb" \
    --web.listen-address="127.0.0.1:$pp" >"$tmp/prometheus.log" 2>&1 &
pids+=($!)
aspetta 60 prendi "$pp" /-/ready || { tail "$tmp/prometheus.log" >&2; fail "prometheus is not ready"; }

# query <PromQL>: the first value of an instant query, or nothing.
query() {
    python3 - "$pp" "$1" <<'PY'
import json, sys, urllib.parse, urllib.request
url = "http://127.0.0.1:%s/api/v1/query?query=%s" % (sys.argv[1], urllib.parse.quote(sys.argv[2]))
with urllib.request.urlopen(url, timeout=5) as r:
    risultato = json.load(r)["data"]["result"]
if risultato:
    print(risultato[0]["value"][1])
PY
}
vale() { [ "$(query "$1")" = "$2" ]; }

aspetta 30 vale 'up{job="tesoro"}' 1 || fail "prometheus does not scrape tesoro-web"
aspetta 30 vale 'tesoro_su{mondo="predefinito"}' 1 || fail "the world's feed is not up for prometheus"
vale 'sum(tesoro_partite_vinte_total{mondo="predefinito"})' 0 || fail "matches won before any was played"

"$bin/bot" 127.0.0.1 "$pg" 1 >"$tmp/bot.log" 2>&1 &
pids+=($!)
aspetta 200 grep -q "ha vinto la partita" "$tmp/mondo/log.txt" || fail "no match was won"
vinte() { [ "$(query 'sum(tesoro_partite_vinte_total{mondo="predefinito"})')" -ge 1 ] 2>/dev/null; }
aspetta 30 vinte || fail "prometheus does not see the match won"
mosse=$(query 'tesoro_mosse_total{mondo="predefinito"}')
[ "${mosse:-0}" -gt 0 ] || fail "prometheus sees no moves"
vale 'scrape_samples_scraped{job="tesoro"} > 0' "$(query 'scrape_samples_scraped{job="tesoro"}')" \
    || fail "the scrape took no samples"
echo "prometheus: matches won $(query 'sum(tesoro_partite_vinte_total{mondo="predefinito"})'), moves $mosse"
