#!/usr/bin/env bash
# Many worlds in pods against the same worlds as plain processes: MONDI
# worlds run by `podman kube play` from the manifesti command's objects, and
# MONDI servers started side by side on the host, all up at once. Prints the
# time from the start to every world answering, the memory of the worlds
# (and of what podman adds around each pod), and the movers (GIOCATORI per
# world, every world at once) in rounds alternating between the two, with
# the ratio of the pods' p99 to the processes' per round.
#
#   bench/contenitori.sh <bindir>      (root, podman and runc; the image is
#                                       built from the build tree above bindir)
#   MONDI=20 GIOCATORI=20 SECONDI=6 TURNI=3 bench/contenitori.sh build/bin
set -euo pipefail

BIN=$(cd "${1:?uso: contenitori.sh <bindir>}" && pwd)
BUILD=$(dirname "$BIN")
QUI=$(cd "$(dirname "$0")" && pwd)
SECONDI=${SECONDI:-6}
TURNI=${TURNI:-3}
MONDI=${MONDI:-20}
GIOCATORI=${GIOCATORI:-20}
PASSWORD=segreto
CARICO="$BIN/carico"

if ! command -v podman >/dev/null || ! command -v runc >/dev/null || [ "$(id -u)" -ne 0 ]; then
  echo "== Worlds in pods: needs root, podman and runc, skipped"; exit 0
fi

WORK=$(mktemp -d /tmp/bench-contenitori.XXXXXX)
PIDS=()
ID=$$
IMMAGINE="localhost/tesoro-bench:$ID"
RETE="tesoro-bench-$ID"
# shellcheck source=bench/comune.sh
source "$QUI/comune.sh"
chiudi() {
  [ ! -f "$WORK/mondi.yaml" ] || podman kube down "$WORK/mondi.yaml" >/dev/null 2>&1 || true
  for ((i = 0; i < MONDI; i++)); do podman volume rm -f "mondo-b$ID-$i-dati" >/dev/null 2>&1 || true; done
  podman network rm -f "$RETE" >/dev/null 2>&1 || true
  podman rmi -f "$IMMAGINE" >/dev/null 2>&1 || true
  pulisci
}
trap chiudi EXIT
# podman as the tests run it here: runc, explicit descriptor and process limits.
cat >"$WORK/containers.conf" <<'CONF'
[containers]
default_ulimits = ["nofile=4096:4096", "nproc=4096:4096"]
[engine]
runtime = "runc"
CONF
export CONTAINERS_CONF="$WORK/containers.conf"

HASH=$("$CARICO" hash "$PASSWORD")
CONTI=$((GIOCATORI * TURNI))
generatore
echo

echo "== $MONDI worlds in pods against $MONDI worlds as processes, $GIOCATORI movers each (${SECONDI}s, $TURNI rounds)"
avvia_mondi "$MONDI" "$CONTI"
PORTE_PROCESSI=("${MONDI_PORTE[@]}")
echo "  processes: every world up ${AVVIO_MS} ms after the first start; servers' memory $(rss_totale "${MONDI_PID[@]}") MB"

inizio=$SECONDS
IMAGE_BASE=${IMAGE_BASE:-locale} "$QUI/../deploy/image.sh" "$BUILD" "$IMMAGINE" >"$WORK/image.log" 2>&1 ||
  { tail -20 "$WORK/image.log" >&2; exit 1; }
echo "  image built in $((SECONDS - inizio)) s"
# The worlds' objects alone, their Deployments and Services; their claims
# are made here instead, as volumes that hold the players' accounts before
# the worlds start (podman will not play a claim whose volume exists).
: >"$WORK/mondi"
PORTE_POD=()
for ((i = 0; i < MONDI; i++)); do
  PORTE_POD+=("$(porta_libera)")
  echo "b$ID-$i 127.0.0.1 ${PORTE_POD[i]}" >>"$WORK/mondi"
done
"$BIN/manifesti" --mondi "$WORK/mondi" --immagine "$IMMAGINE" --porte-host |
  python3 -c 'import sys
print("\n---\n".join(d for d in sys.stdin.read().split("\n---\n") if "component: mondo" in d and "kind: PersistentVolumeClaim" not in d))' >"$WORK/mondi.yaml"
for ((i = 0; i < MONDI; i++)); do
  v="mondo-b$ID-$i-dati"
  podman volume create "$v" >/dev/null
  m=$(podman volume inspect "$v" --format '{{.Mountpoint}}')
  conti_mondo "$m/utenti.txt" "$CONTI"
  chown -R 10000:10000 "$m"
done
podman network create "$RETE" >/dev/null
inizio=$(date +%s%N)
podman kube play --network "$RETE" "$WORK/mondi.yaml" >"$WORK/play.log" 2>&1 || { cat "$WORK/play.log" >&2; exit 1; }
for ((i = 0; i < MONDI; i++)); do
  m=$(podman volume inspect "mondo-b$ID-$i-dati" --format '{{.Mountpoint}}')
  attendi_testo "$m/log.txt" "The server is up on ${PORTE_POD[i]} " 600
done
echo "  pods: every world up $((($(date +%s%N) - inizio) / 1000000)) ms after podman kube play"
SERVER=() ATTORNO=()
for ((i = 0; i < MONDI; i++)); do
  c="mondo-b$ID-$i-pod-0-server"
  SERVER+=("$(podman inspect "$c" --format '{{.State.Pid}}')")
  infra=$(podman pod inspect "mondo-b$ID-$i-pod-0" --format '{{.InfraContainerID}}')
  ATTORNO+=("$(podman inspect "$c" --format '{{.State.ConmonPid}}')" "$(podman inspect "$infra" --format '{{.State.Pid}}')"
    "$(podman inspect "$infra" --format '{{.State.ConmonPid}}')")
done
echo "  pods: servers' memory $(rss_totale "${SERVER[@]}") MB, and around them (conmon, the pods' pause) $(rss_totale "${ATTORNO[@]}") MB"

RAPPORTI=() G_RAPPORTI=() P_PROC=() P_POD=() LEGATI=0
for ((t = 1; t <= TURNI; t++)); do
  primo=$(((t - 1) * GIOCATORI))
  processi() {
    mosse_mondi "$primo" "${PORTE_PROCESSI[@]}"
    echo "  round $t, processes: ${M_GIRI} round trips/s, p99 median of worlds ${M_P99}us (worst ${M_P99_MAX}us), bound by the generator: $M_LEGATI, failed: $M_ERRORI"
    PROC_P99=$M_P99; PROC_G=$M_GIRI; LEGATI=$((LEGATI + M_LEGATI))
  }
  pod() {
    mosse_mondi "$primo" "${PORTE_POD[@]}"
    echo "  round $t, pods:      ${M_GIRI} round trips/s, p99 median of worlds ${M_P99}us (worst ${M_P99_MAX}us), bound by the generator: $M_LEGATI, failed: $M_ERRORI"
    POD_P99=$M_P99; POD_G=$M_GIRI; LEGATI=$((LEGATI + M_LEGATI))
  }
  if ((t % 2)); then processi; pod; else pod; processi; fi
  RAPPORTI+=("$(rapporto "$POD_P99" "$PROC_P99")"); G_RAPPORTI+=("$(rapporto "$POD_G" "$PROC_G")")
  P_PROC+=("$PROC_P99"); P_POD+=("$POD_P99")
done
R=$(echo "${RAPPORTI[*]}" | mediana); RG=$(echo "${G_RAPPORTI[*]}" | mediana)
echo "  movers' p99 (median of rounds): pods $(echo "${P_POD[*]}" | mediana)us, processes $(echo "${P_PROC[*]}" | mediana)us; ratio per round ${RAPPORTI[*]}, median $R $(esito "$R" 1.2)"
echo "  movers' throughput, pods over processes: per round ${G_RAPPORTI[*]}, median $RG"
echo "  worlds' runs bound by the generator: $LEGATI of $((2 * TURNI * MONDI)) ($LAVORATORI workers shared by the worlds)"
