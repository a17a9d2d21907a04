#!/usr/bin/env bash
# Many worlds on one machine: the idle cost of a world (RSS and CPU of its
# server over a minute, for 1, 10 and 50 worlds at once), the time from
# opening tesoro on a list of 20 worlds to the first complete world screen
# (goal: under 1 s), and tesoro-web's index of 20 worlds under 1,000 viewers
# polling its /stato.json twice a second (goal: p99 under 50 ms).
#
#   bench/mondi.sh <bindir>            (run by bench/run.sh)
#   MINUTO=60 VOLTE=5 SPETTATORI=1000 bench/mondi.sh build/bin
set -euo pipefail

BIN=$(cd "${1:?uso: mondi.sh <bindir>}" && pwd)
MINUTO=${MINUTO:-60}
VOLTE=${VOLTE:-5}
SPETTATORI=${SPETTATORI:-1000}
PASSWORD=segreto

WORK=$(mktemp -d /tmp/bench-mondi.XXXXXX)
PIDS=()
# shellcheck source=bench/comune.sh
source "$(dirname "$0")/comune.sh"
trap pulisci EXIT

# avvia_mondi <n> <list>: n servers, each in a directory of its own, and
# their world list; SERVER holds their pids.
avvia_mondi() {
  local n=$1 elenco=$2 i
  SERVER=()
  : >"$elenco"
  for ((i = 1; i <= n; i++)); do
    avvia_server "$WORK/$n-$i"
    SERVER+=("$SPID")
    echo "mondo-$i 127.0.0.1 $PORTA" >>"$elenco"
  done
}

# Clock ticks of user and system time a process has used.
tick() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

echo "== many worlds: idle cost per world over ${MINUTO}s"
for n in 1 10 50; do
  avvia_mondi "$n" "$WORK/mondi-$n"
  declare -A prima=()
  for p in "${SERVER[@]}"; do prima[$p]=$(tick "$p"); done
  sleep "$MINUTO"
  t=0 r=0
  for p in "${SERVER[@]}"; do
    t=$((t + $(tick "$p") - ${prima[$p]}))
    r=$((r + $(rss_kb "$p")))
  done
  hz=$(getconf CLK_TCK)
  awk -v n="$n" -v t="$t" -v r="$r" -v hz="$hz" -v s="$MINUTO" 'BEGIN {
    printf "  %2d worlds: RSS %.1f MB per world (%.1f MB in all), CPU %.3f%% of a core per world (%.2f s in all over %d s)\n",
      n, r / n / 1024, r / 1024, 100 * t / hz / s / n, t / hz, s }'
  for p in "${SERVER[@]}"; do ferma "$p"; done
  unset prima
done

echo "== many worlds: from opening tesoro on 20 worlds to the first complete world screen ($VOLTE times)"
avvia_mondi 20 "$WORK/mondi-20"
TEMPI=()
for ((v = 1; v <= VOLTE; v++)); do
  # tesoro in a pseudo-terminal; the screen is complete once every world's
  # line says how many play there.
  t=$(python3 - "$BIN/tesoro" "$WORK/mondi-20" <<'EOF'
import os, pty, select, sys, time, struct, fcntl, termios, signal
inizio = time.monotonic()
pid, fd = pty.fork()
if pid == 0:
    os.environ.update({"TERM": "xterm", "LANG": "C.UTF-8", "NO_COLOR": "1"})
    os.execv(sys.argv[1], [sys.argv[1], "--mondi", sys.argv[2]])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
visto = b""
fine = inizio + 20
tempo = -1
while time.monotonic() < fine:
    pronti, _, _ = select.select([fd], [], [], 0.05)
    if pronti:
        try:
            visto += os.read(fd, 65536)
        except OSError:
            break
    if visto.count(b"giocatori") >= 20:
        tempo = time.monotonic() - inizio
        break
os.kill(pid, signal.SIGKILL)
os.waitpid(pid, 0)
print("%.0f" % (tempo * 1000) if tempo >= 0 else "timeout")
EOF
)
  echo "  run $v: ${t} ms"
  TEMPI+=("$t")
done
m=$(echo "${TEMPI[*]}" | mediana)
echo "  first complete screen with 20 worlds (median of $VOLTE): ${m} ms $(esito "$m" 1000)"

echo "== many worlds: tesoro-web's index of 20 worlds, $SPETTATORI viewers polling /stato.json every 500 ms"
HASH=$("$BIN/carico" hash "$PASSWORD")
# The viewers' tool moves one player in the first world: its account.
primo=$(sed -n '1s/.* //p' "$WORK/mondi-20")
echo "osservato:$HASH" >>"$WORK/20-1/utenti.txt"
# The viewers all come from 127.0.0.1, as they would through the reverse
# proxy a public page sits behind: named with --proxy, they are not held to
# the bound of connections per address.
"$BIN/tesoro-web" --mondi "$WORK/mondi-20" --proxy 127.0.0.1 --listen 127.0.0.1:0 >"$WORK/web.out" 2>"$WORK/web.err" & WPID=$!; PIDS+=("$WPID")
attendi_testo "$WORK/web.out" "in ascolto su" 100
WEBPORTA=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$WORK/web.out")
for ((i = 0; i < 100; i++)); do
  su=$(python3 -c 'import sys, urllib.request
print(urllib.request.urlopen("http://127.0.0.1:%s/stato.json" % sys.argv[1], timeout=2).read().decode().count("\"raggiungibile\":true"))' "$WEBPORTA" 2>/dev/null || echo 0)
  [ "$su" = 20 ] && break
  sleep 0.1
done
v=$("$BIN/spettatori" "$WEBPORTA" "$primo" "$SPETTATORI" 10 osservato "$PASSWORD" || true)
echo "  viewers: $v"
p=$(campo "$v" p99_ms)
echo "  index /stato.json p99: ${p} ms $(esito "$p" 50)"
echo "  tesoro-web with 20 worlds: $(awk '/^VmHWM/ { printf "peak RSS %.1f MB", $2 / 1024 }' "/proc/$WPID/status")"
