# shellcheck shell=bash
# Helpers shared by the benchmark scripts (sourced by run.sh, feed.sh and
# web.sh). They expect BIN (the build's bin directory), WORK (the run's
# temporary directory) and PIDS (the processes the run started) set by the
# script that sources them.

# Ends every process the run started and removes its directory.
pulisci() {
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}

# A port free on both families: the server listens on IPv6 and IPv4 at once.
porta_libera() {
  python3 -c 'import socket
try:
    s = socket.socket(socket.AF_INET6); s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0); s.bind(("::", 0))
except OSError:
    s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# campo "<line>" key -> the value of key=value in line
campo() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" <<<"$1"; }
mediana() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rapporto() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.2f", a / b }'; }
# esito <value> <bound> [<= | >=]: "met" or "NOT MET" with the goal.
esito() { awk -v v="$1" -v lim="$2" -v verso="${3:-<=}" 'BEGIN {
  ok = (verso == "<=") ? (v <= lim) : (v >= lim); printf "%s (goal %s %s)", ok ? "met" : "NOT MET", verso, lim }'; }

# Waits (deadline in tenths of a second) until file contains text.
attendi_testo() {
  local file=$1 testo=$2 decimi=$3 i
  for ((i = 0; i < decimi; i++)); do
    grep -q "$testo" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timeout waiting for '$testo' in $file" >&2
  return 1
}

ferma() { kill -9 "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# avvia_server <dir>: the server in dir on a free port (another when the one
# picked was taken meanwhile); sets PORTA and SPID.
avvia_server() {
  local dir=$1 prova i
  mkdir -p "$dir"
  for ((prova = 0; prova < 5; prova++)); do
    PORTA=$(porta_libera)
    (cd "$dir" && exec "$BIN/server" "$PORTA" >server.out 2>server.err) & SPID=$!; PIDS+=("$SPID")
    for ((i = 0; i < 100; i++)); do
      grep -q "The server is up on $PORTA " "$dir/log.txt" 2>/dev/null && return 0
      kill -0 "$SPID" 2>/dev/null || break
      sleep 0.1
    done
    ferma "$SPID"
  done
  echo "the server did not start in $dir" >&2
  return 1
}
