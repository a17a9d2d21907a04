#!/usr/bin/env bash
# The cost of SSH-door players: N sessions (100) through a real sshd on a
# loopback port, each running tesoro at the game's menu behind the door
# (setup.sh --real-address, the server trusting its loopback). Prints the
# RSS and PSS of the per-session sshd processes and of tesoro, per session,
# and their CPU over SECONDI (60) seconds of idle sessions. Run as root (it
# makes a system account for the door, removed at the end).
#
#   bench/ssh.sh <bindir>            N=100 SECONDI=60
set -euo pipefail

BIN=$(cd "${1:?uso: ssh.sh <bindir>}" && pwd)
N=${N:-100}
SECONDI=${SECONDI:-60}
QUI=$(cd "$(dirname "$0")" && pwd)
RADICE=$(cd "$QUI/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "ssh.sh: run as root" >&2; exit 1; }
if [ ! -x /usr/sbin/sshd ] || ! command -v ssh >/dev/null; then
  echo "ssh.sh: needs openssh-server and openssh-client" >&2
  exit 1
fi

WORK=$(mktemp -d /tmp/bench-ssh.XXXXXX)
chmod 755 "$WORK"
PIDS=()
UTENTE=tesorobench$$
# shellcheck source=bench/comune.sh disable=SC1091
source "$QUI/comune.sh"
fine() {
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  "$RADICE/tools/ssh/setup.sh" --prefix "$WORK/root" --user "$UTENTE" --uninstall >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap fine EXIT

# The world, trusting its loopback for the door.
mkdir -p "$WORK/mondo"
PORTA=$(porta_libera)
(cd "$WORK/mondo" && TESORO_PROXY_FIDATI=127.0.0.1,::1 exec "$BIN/server" "$PORTA" >/dev/null 2>&1) &
PIDS+=("$!")
attendi_testo "$WORK/mondo/log.txt" "The server is up" 100

# The door under a prefix, and an sshd of its own on a loopback port.
"$RADICE/tools/ssh/setup.sh" --prefix "$WORK/root" --user "$UTENTE" --port "$PORTA" \
  --program "$BIN/tesoro" --real-address >/dev/null
ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
PSSH=$(porta_libera)
cat >"$WORK/sshd_config" <<CONF
Include $WORK/root/etc/ssh/sshd_config.d/*.conf
KbdInteractiveAuthentication no
UsePAM yes
PrintMotd no
ListenAddress 127.0.0.1
Port $PSSH
HostKey $WORK/host_key
PidFile none
MaxStartups 200
CONF
/usr/sbin/sshd -D -e -f "$WORK/sshd_config" 2>"$WORK/sshd.log" &
SSHD=$!
PIDS+=("$SSHD")
attendi_testo "$WORK/sshd.log" "Server listening" 100

# The sessions, kept open while the input pipe stays open.
mkfifo "$WORK/tieni"
python3 "$QUI/sessioni_ssh.py" "$N" "$(command -v ssh)" -F /dev/null -p "$PSSH" -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o PubkeyAuthentication=no -tt "$UTENTE@127.0.0.1" \
  <"$WORK/tieni" >"$WORK/sessioni.out" &
SESSIONI=$!
PIDS+=("$SESSIONI")
exec 9>"$WORK/tieni"
attendi_testo "$WORK/sessioni.out" "pronte" $((N * 100)) || { cat "$WORK/sessioni.out"; exit 1; }

# The processes of the sessions: sshd's below the listener, and tesoro.
figli() { ps -o pid= --ppid "$1" 2>/dev/null | tr -d ' '; }
processi_sshd() { local p; for p in $(figli "$SSHD"); do echo "$p"; figli "$p"; done; }
processi_tesoro() { pgrep -x tesoro -u "$UTENTE" || true; }
somma_kb() { local campo=$1 f=$2; shift 2; local p t=0; for p in "$@"; do
  v=$(awk -v c="$campo" '$1 == c ":" { print $2 }' "/proc/$p/$f" 2>/dev/null || echo 0); t=$((t + ${v:-0})); done; echo "$t"; }
ticks() { local p t=0; for p in "$@"; do v=$(awk '{ print $14 + $15 }' "/proc/$p/stat" 2>/dev/null || echo 0); t=$((t + v)); done; echo "$t"; }

mapfile -t S < <(processi_sshd)
mapfile -t T < <(processi_tesoro)
TCK=$(getconf CLK_TCK)
c0s=$(ticks "${S[@]}"); c0t=$(ticks "${T[@]}")
sleep "$SECONDI"
c1s=$(ticks "${S[@]}"); c1t=$(ticks "${T[@]}")

per() { awk -v t="$1" -v n="$N" 'BEGIN { printf "%.2f", t / n / 1024 }'; }
cpu() { awk -v a="$1" -v b="$2" -v n="$N" -v s="$SECONDI" -v k="$TCK" 'BEGIN { printf "%.4f", (b - a) / k / s / n * 100 }'; }
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr); $(/usr/sbin/sshd -V 2>&1 | head -1)"
echo "SSH-door sessions at the menu: $N (sshd processes: ${#S[@]}, tesoro processes: ${#T[@]})"
echo "sshd per session:   RSS $(per "$(somma_kb VmRSS status "${S[@]}")") MiB, PSS $(per "$(somma_kb Pss smaps_rollup "${S[@]}")") MiB, CPU $(cpu "$c0s" "$c1s") % over ${SECONDI}s"
echo "tesoro per session: RSS $(per "$(somma_kb VmRSS status "${T[@]}")") MiB, PSS $(per "$(somma_kb Pss smaps_rollup "${T[@]}")") MiB, CPU $(cpu "$c0t" "$c1t") % over ${SECONDI}s"
echo "server: RSS $(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/${PIDS[0]}/status" 2>/dev/null || echo '?') MiB, connections logged: $(grep -c 'Nuova Connessione Da' "$WORK/mondo/log.txt")"
# The sessions end (their ssh clients get a hang-up) before anything else is stopped.
exec 9>&-
wait "$SESSIONI" || true
