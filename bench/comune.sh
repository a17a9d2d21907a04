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

# --- The movers and the load generator's ceiling ---------------------------

# The baseline server (no game work) on a free port; sets PORTA and SPID.
CODA_BASE=${CODA_BASE:-4096}
avvia_base() {
  for _ in 1 2 3; do
    PORTA=$(porta_libera)
    "$BIN/server_base" "$PORTA" "$CODA_BASE" &
    SPID=$!
    PIDS+=("$SPID")
    sleep 0.2
    kill -0 "$SPID" 2>/dev/null && return 0  # it ends at once when the bind fails
  done
  return 1
}

# mosse_su <port> <players> <workers> <prefix> <first> <server pid>: one
# movers run of SECONDI seconds; prints carico's line.
mosse_su() { "$CARICO" mosse "$1" "$2" "$SECONDI" "$4" "$5" "$PASSWORD" "$3" "$6" || true; }
maggiore() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# The generator's own ceiling. The baseline does the least work a server of this shape can do, so the
# load it takes shows what the generator can drive. Workers double from 1
# until two more workers add less than 5 %: the smaller count is used for
# every movers run. Each count is measured twice and its better run kept,
# since the machine's other load only ever slows a run down.
LAV_MAX=${LAV_MAX:-64}
soglia_generatore() {
  local w=1 prima=0 prima_w=0 r g migliore
  avvia_base
  while :; do
    migliore=0
    for _ in 1 2; do
      r=$(mosse_su "$PORTA" 300 "$w" m 0 "$SPID"); g=$(campo "$r" giri_s)
      echo "  baseline, $w worker(s): $r"
      maggiore "${g:-0}" "$migliore" && migliore=${g:-0}
    done
    if [ "$prima_w" -gt 0 ] && ! maggiore "$migliore" "$(awk -v b="$prima" 'BEGIN { print 1.05 * b }')"; then
      LAVORATORI=$prima_w; TETTO=$prima; TETTO_TROVATO=1
      echo "  $w workers drove it at $migliore/s, less than 5% above $prima_w workers' $prima/s"
      break
    fi
    prima=$migliore; prima_w=$w
    if [ $((w * 2)) -gt "$LAV_MAX" ]; then LAVORATORI=$w; TETTO=$migliore; TETTO_TROVATO=0; break; fi
    w=$((w * 2))
  done
  ferma "$SPID"
}

# generatore: prints the generator's ceiling and sets LAVORATORI (the workers
# every movers run takes), TETTO (its rate against the baseline) and
# TETTO_TROVATO. A script run by run.sh takes run.sh's search, exported; one
# run alone searches for itself; LAVORATORI given alone skips the search.
generatore() {
  echo "== 0. The load generator's ceiling: 300 movers against the baseline with 1, 2, 4, ... workers"
  if [ -n "${LAVORATORI:-}" ] && [ -n "${TETTO:-}" ] && [ -n "${TETTO_TROVATO:-}" ]; then
    echo "  the calling run's search"
  elif [ -n "${LAVORATORI:-}" ]; then
    TETTO=0; TETTO_TROVATO=1
    echo "  LAVORATORI=$LAVORATORI given: no search, no ceiling to compare with"
  else
    soglia_generatore
  fi
  if [ "$TETTO_TROVATO" = 1 ]; then
    echo "  generator: $LAVORATORI workers, ceiling ${TETTO} round trips/s against the baseline"
  else
    echo "  generator: NO CEILING FOUND up to $LAVORATORI workers (LAV_MAX=$LAV_MAX): every movers figure may be bound by the generator"
  fi
}

# vincolo <line> <project|baseline>: whether the generator set the pace of a
# run. A worker on a core for 90 % of the window never waited for answers;
# a project run at the rate the generator reached against the baseline may
# have been held back by it (the baseline's own runs at that rate are what
# the search above showed not to grow with more workers).
vincolo() {
  local cmax g
  cmax=$(campo "$1" carico_cpu_max); g=$(campo "$1" giri_s)
  if [ "$TETTO_TROVATO" != 1 ]; then echo "may be bound by the generator (no ceiling found)"
  elif maggiore "${cmax:-0}" 0.9; then echo "BOUND BY THE GENERATOR (a worker on a core for ${cmax} of the window)"
  elif [ "$2" = project ] && [ "$TETTO" != 0 ] && maggiore "${g:-0}" "$(awk -v t="$TETTO" 'BEGIN { print 0.95 * t }')"; then
    echo "at the generator's ceiling: may be bound by the generator"
  else echo "not bound by the generator"; fi
}

# --- Many worlds at once (contenitori.sh, metriche.sh) -----------------------

# conti_mondo <file> <n>: n accounts m0..m(n-1), all with HASH.
conti_mondo() { awk -v n="$2" -v h="$HASH" 'BEGIN { for (i = 0; i < n; i++) print "m" i ":" h }' >"$1"; }

# avvia_mondi <n> <accounts>: n servers as plain processes, started side by
# side, each in $WORK/processo-<i> with that many accounts; with METRICHE_DA
# set, world i serves its metrics on port METRICHE_DA + i. Waits until every
# one is up and sets MONDI_PORTE, MONDI_PID and AVVIO_MS (from the first
# start to the last world up).
avvia_mondi() {
  local n=$1 i d inizio fine
  MONDI_PORTE=(); MONDI_PID=()
  for ((i = 0; i < n; i++)); do
    d="$WORK/processo-$i"; mkdir -p "$d"; conti_mondo "$d/utenti.txt" "$2"
    MONDI_PORTE+=("$(porta_libera)")
  done
  inizio=$(date +%s%N)
  for ((i = 0; i < n; i++)); do
    d="$WORK/processo-$i"
    if [ -n "${METRICHE_DA:-}" ]; then
      (cd "$d" && TESORO_METRICHE=$((METRICHE_DA + i)) exec "$BIN/server" "${MONDI_PORTE[i]}" >server.out 2>server.err) &
    else
      (cd "$d" && exec "$BIN/server" "${MONDI_PORTE[i]}" >server.out 2>server.err) &
    fi
    MONDI_PID+=("$!"); PIDS+=("$!")
  done
  for ((i = 0; i < n; i++)); do
    attendi_testo "$WORK/processo-$i/log.txt" "The server is up on ${MONDI_PORTE[i]} " 300 || return 1
  done
  fine=$(date +%s%N)
  AVVIO_MS=$(((fine - inizio) / 1000000))
}

# rss_totale <pid>...: the resident memory of those processes, in MB.
rss_totale() {
  local p t=0 k
  for p in "$@"; do
    k=$(awk '/^VmRSS/ { print $2 }' "/proc/$p/status" 2>/dev/null || echo 0)
    t=$((t + ${k:-0}))
  done
  awk -v k="$t" 'BEGIN { printf "%.1f", k / 1024 }'
}

# mosse_mondi <first account> <port>...: movers in every world at once, each
# world's GIOCATORI players (accounts m<first>..) driven by a generator of
# its own with an equal share of LAVORATORI workers (at least one). Prints
# each world's line with DETTAGLI=1, and sets M_GIRI (round trips/s, all worlds), M_P99
# (median of the worlds' p99, us), M_P99_MAX (the worst world's),
# M_LEGATI (worlds whose generator set the pace) and M_ERRORI.
mosse_mondi() {
  local primo=$1 i r v lav pids=() p99=()
  shift
  lav=$((LAVORATORI / $#)); ((lav >= 1)) || lav=1
  i=0
  for porta in "$@"; do
    "$CARICO" mosse "$porta" "$GIOCATORI" "$SECONDI" m "$primo" "$PASSWORD" "$lav" >"$WORK/mosse-$i.out" 2>&1 &
    pids+=("$!"); PIDS+=("$!"); i=$((i + 1))
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
  M_GIRI=0; M_LEGATI=0; M_ERRORI=0
  for ((i = 0; i < $#; i++)); do
    r=$(tail -1 "$WORK/mosse-$i.out")
    v=$(vincolo "$r" project)
    [ "${v#not}" = "$v" ] && M_LEGATI=$((M_LEGATI + 1))
    [ "$(campo "$r" errori)" = 0 ] || M_ERRORI=$((M_ERRORI + 1))
    M_GIRI=$(awk -v a="$M_GIRI" -v b="$(campo "$r" giri_s)" 'BEGIN { print a + b }')
    p99+=("$(campo "$r" p99_us)")
    [ "${DETTAGLI:-0}" = 0 ] || echo "    world $i: $r -> $v"
  done
  M_P99=$(echo "${p99[*]}" | mediana)
  M_P99_MAX=$(echo "${p99[*]}" | tr ' ' '\n' | sort -g | tail -1)
}
