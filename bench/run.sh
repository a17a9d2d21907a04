#!/usr/bin/env bash
# Runs every benchmark scenario against the real server and, where a bound
# exists, against the baseline server that does no game work, alternating
# them in one run, and prints each figure with its ratio to its goal.
#
#   bench/run.sh <bindir>        (make bench)
#   SECONDI=6 TURNI=3 bench/run.sh build/bin
#   SOLO_MOSSE=1 bench/run.sh build/bin   (the movers alone: scenarios 0, 1, 1b)
#   LAVORATORI=8 bench/run.sh build/bin   (that many generator workers, no search)
set -euo pipefail

BIN=$(cd "${1:?uso: run.sh <bindir>}" && pwd)
SECONDI=${SECONDI:-6}   # measured seconds of each movers run
TURNI=${TURNI:-3}       # alternating rounds of project and baseline
PASSWORD=segreto
CARICO="$BIN/carico"

WORK=$(mktemp -d /tmp/bench.XXXXXX)
PIDS=()
# shellcheck source=bench/comune.sh
source "$(dirname "$0")/comune.sh"
trap pulisci EXIT



# conti <file> <prefix> <n>: n accounts prefix0..prefix(n-1), all with HASH.
conti() { awk -v p="$2" -v n="$3" -v h="$HASH" 'BEGIN { for (i = 0; i < n; i++) print p i ":" h }' >>"$1"; }

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm_mb() { awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }


HASH=$("$CARICO" hash "$PASSWORD")
TCK=$(getconf CLK_TCK)

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/ {print $2}') GiB, $(uname -sr)"
echo "Movers: ${SECONDI}s measured after 1s of warm-up; ${TURNI} alternating rounds where a baseline is run."
echo

# --- 0. The generator's own ceiling -----------------------------------------
generatore
# The scenarios of their own (web.sh, feed.sh, contenitori.sh, metriche.sh)
# take the same workers.
export LAVORATORI TETTO TETTO_TROVATO
echo


echo


# confronto <players> <idle connections>: TURNI alternating rounds of the
# project and the baseline, each on a fresh server, with that many idle
# connections opened at its front desk before the players log in. Prints
# every run and sets the medians PG PP BG BP (throughput, p99), the spreads
# (min-max) SPG SBG SPP SBP, the ratios R_G R_P, APPAIATI (each round's
# project run over its baseline run), LEGATI (runs bound by the
# generator) and FALLITI (runs with errors, left out of the medians).
un_giro() {  # un_giro <project|baseline> <players> <idle>
  local tipo=$1 n=$2 fermi=$3 d apid="" r
  GIRO="errori=1 avvio=fallito"
  if [ "$tipo" = project ]; then
    d="$WORK/mosse-$n-$fermi-$t"
    avvia_server "$d" || return 0
    conti "$d/utenti.txt" m "$n"
  else
    avvia_base || return 0
  fi
  if [ "$fermi" -gt 0 ]; then
    "$CARICO" aperte "$PORTA" "$fermi" 3600 >"$WORK/aperte.out" & apid=$!; PIDS+=("$apid")
    attendi_testo "$WORK/aperte.out" pronti 300 || true
  fi
  r=$(mosse_su "$PORTA" "$n" "$LAVORATORI" m 0 "$SPID")
  if [ -n "$apid" ]; then
    ferma "$apid"
    r="$r idle_$(tail -1 "$WORK/aperte.out" | sed 's/^pronti=/aperte=/')"
  fi
  ferma "$SPID"
  GIRO=$r
}
intervallo() { tr ' ' '\n' | grep -v '^$' | sort -g | awk 'NR == 1 { a = $1 } { b = $1 } END { print a "-" b }'; }
confronto() {
  local n=$1 fermi=$2 t r v pg=() pp=() bg=() bp=() giro_p=() giro_b=()
  LEGATI=0; FALLITI=0
  for ((t = 1; t <= TURNI; t++)); do
    for tipo in project baseline; do
      un_giro "$tipo" "$n" "$fermi"; r=$GIRO; v=$(vincolo "$r" "$tipo")
      if [ "$(campo "$r" errori)" != 0 ]; then
        printf '  %-8s round %d: %s\n           -> FAILED RUN, left out of the medians\n' "$tipo" "$t" "$r"
        FALLITI=$((FALLITI + 1))
        continue
      fi
      [ "${v#not}" = "$v" ] && LEGATI=$((LEGATI + 1))
      printf '  %-8s round %d: %s\n           -> %s\n' "$tipo" "$t" "$r" "$v"
      if [ "$tipo" = project ]; then pg+=("$(campo "$r" giri_s)"); pp+=("$(campo "$r" p99_us)"); giro_p[t]=$(campo "$r" giri_s)
      else bg+=("$(campo "$r" giri_s)"); bp+=("$(campo "$r" p99_us)"); giro_b[t]=$(campo "$r" giri_s); fi
    done
  done
  # The ratio of each round's project run to the baseline run right after
  # it: the two saw nearly the same machine, which the medians of a machine
  # whose speed changes during the rounds do not.
  APPAIATI=""
  for ((t = 1; t <= TURNI; t++)); do
    [ -n "${giro_p[t]:-}" ] && [ -n "${giro_b[t]:-}" ] && APPAIATI="$APPAIATI $(rapporto "${giro_p[t]}" "${giro_b[t]}")"
  done
  APPAIATI=${APPAIATI# }
  PG=$(echo "${pg[*]}" | mediana); BG=$(echo "${bg[*]}" | mediana)
  PP=$(echo "${pp[*]}" | mediana); BP=$(echo "${bp[*]}" | mediana)
  SPG=$(echo "${pg[*]}" | intervallo); SBG=$(echo "${bg[*]}" | intervallo)
  SPP=$(echo "${pp[*]}" | intervallo); SBP=$(echo "${bp[*]}" | intervallo)
  R_G=$(rapporto "$PG" "$BG"); R_P=$(rapporto "$PP" "$BP")
}

# --- 1. 300 players moving: project against baseline ------------------------
echo "== 1. 300 players moving, lock-step round trips ($LAVORATORI generator workers)"
confronto 300 0
R1=$R_G; R2=$R_P; LEGATI1=$LEGATI
echo "  throughput (median): project $PG/s ($SPG), baseline $BG/s ($SBG), ratio $R1 $(esito "$R1" 0.95 '>=')"
echo "  p99 latency (median): project ${PP}us ($SPP), baseline ${BP}us ($SBP), ratio $R2 $(esito "$R2" 1.2 '<=')"
echo "  runs bound by the generator: $LEGATI1 of $((2 * TURNI)); failed runs left out: $FALLITI"
echo "  throughput ratios of the paired rounds: $APPAIATI"
# The baseline ran this very load in the ceiling search: far below that
# rate, the machine itself was slower during these rounds (other load, or
# the host), and both servers' figures are those of a slowed machine.
if [ "$TETTO" != 0 ] && ! maggiore "$BG" "$(awk -v t="$TETTO" 'BEGIN { print 0.8 * t }')"; then
  echo "  THE MACHINE WAS SLOWER during these rounds: the baseline ran at $(rapporto "$BG" "$TETTO") of the rate it reached in the ceiling search"
fi
SCALA=("300 0|$PG|$PP|$BG|$BP|$R1|$R2|$LEGATI1")
echo

# --- 1b. How the cost grows with the players and idle connections ----------
echo "== 1b. Scale: 50 and 100 movers, and 300 movers beside 1,000 idle connections at the front desk"
for caso in "50 0" "100 0" "300 1000"; do
  read -r n fermi <<<"$caso"
  echo "  -- $n movers, $fermi idle connections"
  confronto "$n" "$fermi"
  echo "  throughput ratios of the paired rounds: $APPAIATI"
  SCALA+=("$caso|$PG|$PP|$BG|$BP|$R_G|$R_P|$LEGATI")
  [ "$FALLITI" = 0 ] || echo "  failed runs left out of the medians: $FALLITI"
done
echo "  movers  idle   project/s  p99us   baseline/s  p99us   throughput  p99    bound runs"
for riga in "${SCALA[@]}"; do
  IFS='|' read -r caso pg pp bg bp rg rp leg <<<"$riga"; read -r n fermi <<<"$caso"
  printf '  %6s  %4s  %10s  %6s  %11s  %6s  %10s  %5s  %d of %d\n' "$n" "$fermi" "$pg" "$pp" "$bg" "$bp" "$rg" "$rp" "$leg" $((2 * TURNI))
done
echo
[ "${SOLO_MOSSE:-0}" = 1 ] && exit 0

# --- 2. Login flood beside 100 movers --------------------------------------
echo "== 2. Login flood: 8 connections of wrong-password logins (from 127.0.0.2) while 100 players move"
d="$WORK/inonda"; avvia_server "$d"; conti "$d/utenti.txt" m 400; conti "$d/utenti.txt" bersaglio 1
SENZA=(); CON=()
for ((t = 0; t < 2; t++)); do
  r=$("$CARICO" mosse "$PORTA" 100 "$SECONDI" m $((t * 200)) "$PASSWORD" "$LAVORATORI" || true)
  echo "  without flood: $r"; SENZA+=("$(campo "$r" p99_us)")
  # From an address of its own: the flood's address is soon throttled, and the
  # movers must not share it.
  "$CARICO" inonda "$PORTA" 8 $((SECONDI + 4)) bersaglio0 127.0.0.2 >"$WORK/inonda.out" & IPID=$!; PIDS+=("$IPID")
  sleep 1
  r=$("$CARICO" mosse "$PORTA" 100 "$SECONDI" m $((t * 200 + 100)) "$PASSWORD" "$LAVORATORI" || true)
  wait "$IPID" || true
  echo "  with flood:    $r"; echo "  flood:         $(cat "$WORK/inonda.out")"; CON+=("$(campo "$r" p99_us)")
done
ferma "$SPID"
s=$(echo "${SENZA[*]}" | awk '{ print ($1 + $2) / 2 }'); c=$(echo "${CON[*]}" | awk '{ print ($1 + $2) / 2 }')
R3=$(rapporto "$c" "$s")
echo "  movers' p99 (mean of 2): without ${s}us, with ${c}us, ratio $R3 $(esito "$R3" 2 '<=')"
echo

# --- 3. An account file of 100,000 accounts --------------------------------
echo "== 3. Account file of 100,000 accounts (the last one logs in while 100 players move)"
# Two servers side by side, whose last accounts differ only in how many lines
# come before them: the difference of their login times is what the long
# file costs beyond the one password verification both make.
dp="$WORK/piccolo"; mkdir -p "$dp"; conti "$dp/utenti.txt" m 400; conti "$dp/utenti.txt" ultimo 1
dg="$WORK/centomila"; mkdir -p "$dg"; conti "$dg/utenti.txt" m 400; conti "$dg/utenti.txt" u 100000
conti "$dg/utenti.txt" ultimo 1
avvia_server "$dp"; PP=$PORTA; PPID_=$SPID
avvia_server "$dg"; PG=$PORTA
echo "  account file: $(wc -l <"$dg/utenti.txt") lines, $(du -m "$dg/utenti.txt" | cut -f1) MB"
PICCOLO=(); GRANDE=()
for ((t = 1; t <= 3; t++)); do
  r=$("$CARICO" accessi "$PP" ultimo0 "$PASSWORD" 5 || true); PICCOLO+=("$(campo "$r" p50_ms)")
  echo "  round $t, last account of a 401-line file:       $r"
  r=$("$CARICO" accessi "$PG" ultimo0 "$PASSWORD" 5 || true); GRANDE+=("$(campo "$r" p50_ms)")
  echo "  round $t, last account of the 100,000-line file: $r"
done
VERIFICA_MS=$(echo "${PICCOLO[*]}" | mediana); ULTIMO_MS=$(echo "${GRANDE[*]}" | mediana)
EXTRA=$(awk -v a="$ULTIMO_MS" -v b="$VERIFICA_MS" 'BEGIN { printf "%.1f", a - b }')
echo "  login (median): ${ULTIMO_MS} ms against ${VERIFICA_MS} ms for one verification alone: ${EXTRA} ms more $(esito "$EXTRA" 10 '<=')"
# movers_con_accessi <port> <label>: two rounds of movers alone and movers
# while the last account logs in again and again; sets RAPPORTO.
movers_con_accessi() {
  local porta=$1 nome=$2 t r s c apid senza=() con=()
  for ((t = 0; t < 2; t++)); do
    r=$("$CARICO" mosse "$porta" 100 "$SECONDI" m $((t * 200)) "$PASSWORD" "$LAVORATORI" || true)
    echo "  $nome, movers alone:       $r"; senza+=("$(campo "$r" p99_us)")
    "$CARICO" accessi "$porta" ultimo0 "$PASSWORD" 1000 >"$WORK/accessi.out" & apid=$!; PIDS+=("$apid")
    sleep 1
    r=$("$CARICO" mosse "$porta" 100 "$SECONDI" m $((t * 200 + 100)) "$PASSWORD" "$LAVORATORI" || true)
    ferma "$apid"
    echo "  $nome, movers with logins: $r"; con+=("$(campo "$r" p99_us)")
  done
  s=$(echo "${senza[*]}" | awk '{ print ($1 + $2) / 2 }'); c=$(echo "${con[*]}" | awk '{ print ($1 + $2) / 2 }')
  RAPPORTO=$(rapporto "$c" "$s")
  echo "  $nome, movers' p99 (mean of 2): alone ${s}us, while the last account logs in again and again ${c}us, ratio $RAPPORTO"
}
movers_con_accessi "$PG" "100,000 lines"; R4=$RAPPORTO
movers_con_accessi "$PP" "401 lines (reference)"; R4P=$RAPPORTO
ferma "$SPID"; ferma "$PPID_"
echo "  movers' p99 ratio with the 100,000-line file: $R4 $(esito "$R4" 1.2 '<=') (the same logins on a 401-line file: $R4P)"
echo

# --- 4. Idle players, end-of-match wait, memory ----------------------------
echo "== 4. Idle: 300 logged-in players who send nothing; then the end-of-match wait"
misura_cpu() {  # misura_cpu <pid> <seconds> -> percent of one core
  local a b; a=$(cpu_ticks "$1"); sleep "$2"; b=$(cpu_ticks "$1")
  awk -v d=$((b - a)) -v s="$2" -v t="$TCK" 'BEGIN { printf "%.2f", 100 * d / t / s }'
}
d="$WORK/fermi"; avvia_server "$d"; conti "$d/utenti.txt" m 300
"$CARICO" fermi "$PORTA" 300 30 m "$PASSWORD" >"$WORK/fermi.out" & FPID=$!; PIDS+=("$FPID")
attendi_testo "$WORK/fermi.out" pronti 600; sleep 1
CPU1=$(misura_cpu "$SPID" 5); RSS=$(rss_mb "$SPID"); HWM=$(hwm_mb "$SPID")
echo "  $(cat "$WORK/fermi.out")"
echo "  300 idle players: server CPU ${CPU1}% of one core $(esito "$CPU1" 1 '<=')"
echo "  memory with 300 players connected: ${RSS} MB resident $(esito "$RSS" 64 '<=');" \
  "peak while they logged in (password hashes at work): ${HWM} MB"
ferma "$FPID"; ferma "$SPID"
d="$WORK/fine"; avvia_server "$d"; conti "$d/utenti.txt" m 300
"$CARICO" fine "$PORTA" 300 30 m "$PASSWORD" >"$WORK/fine.out" & FPID=$!; PIDS+=("$FPID")
attendi_testo "$WORK/fine.out" pronti 1500; sleep 1
CPU2=$(misura_cpu "$SPID" 5)
echo "  $(cat "$WORK/fine.out")"
echo "  end-of-match wait with 300 handlers: server CPU ${CPU2}% of one core $(esito "$CPU2" 1 '<=')"
ferma "$FPID"; ferma "$SPID"
echo

# --- 5. Scale and connection bursts ----------------------------------------
echo "== 5. Scale: 1,000 connections at the front desk at once, 340 players on one map"
d="$WORK/folla"; avvia_server "$d"; conti "$d/utenti.txt" m 340
r=$("$CARICO" folla "$PORTA" 1000 || true)
echo "  burst of 1000 connections, one login each: $r"
MAXC=$(campo "$r" connessione_max_ms)
echo "  slowest connection accepted in ${MAXC} ms (a SYN retry costs 1000 ms) $(esito "$MAXC" 500 '<=')"
r=$("$CARICO" mosse "$PORTA" 340 3 m 0 "$PASSWORD" "$LAVORATORI" || true)
echo "  340 players moving: $r"
E1=$(campo "$r" errori)
echo "  errors with 340 players on one map: $E1 $(esito "${E1:-1}" 0 '<=')"
ferma "$SPID"
avvia_base
r=$("$CARICO" folla "$PORTA" 1000 || true); ferma "$SPID"
echo "  baseline, same burst: $r"
echo

# --- 6. Refusals that do not tell whether an account exists ----------------
echo "== 6. Refused logins: a wrong password against a nickname with no account"
d="$WORK/rifiuti"; avvia_server "$d"; conti "$d/utenti.txt" r 1
r=$("$CARICO" rifiuti "$PORTA" r0 20 || true)
echo "  20 of each, alternating, each from its own address: $r"
RIF=$(rapporto "$(campo "$r" senza_conto_ms)" "$(campo "$r" con_conto_ms)")
RIF_OK=$(awk -v v="$RIF" 'BEGIN { print (v >= 0.8 && v <= 1.25) ? "met" : "NOT MET" }')
echo "  no account / wrong password (medians): ratio $RIF $RIF_OK (goal between 0.8 and 1.25)"
ferma "$SPID"
echo

# --- 7. Abuse controls and the re-login after a match -----------------------
echo "== 7. Abuse: password guessing, a flood at the hashes, and the re-login after a match"
d="$WORK/abusi"; avvia_server "$d"; conti "$d/utenti.txt" m 10; conti "$d/utenti.txt" bersaglio 1
"$CARICO" inonda "$PORTA" 256 12 bersaglio0 127.0.0.1 >"$WORK/abusi.out" & IPID=$!; PIDS+=("$IPID")
sleep 2
r=$("$CARICO" accessi "$PORTA" m0 "$PASSWORD" 5 127.0.0.2 || true)
wait "$IPID" || true
V1=$(grep -c "L'utente bersaglio0 si e' connesso" "$d/log.txt" || true)
FRESCO=$(campo "$r" max_ms)
echo "  256 connections of wrong passwords from 127.0.0.1 for 12 s: $(cat "$WORK/abusi.out")"
echo "  password verifications they got: $V1 $(esito "$V1" 10 '<=')"
echo "  fresh logins from 127.0.0.2 meanwhile: $r, slowest ${FRESCO} ms $(esito "$FRESCO" 500 '<=')"
ferma "$SPID"
d="$WORK/assedio"; avvia_server "$d"; conti "$d/utenti.txt" bersaglio 1
APIDS=()
for ((i = 0; i < 64; i++)); do
  "$CARICO" inonda "$PORTA" 1 60 bersaglio0 "127.0.0.$((10 + i))" >/dev/null & APIDS+=($!); PIDS+=($!)
done
sleep 10
r=$("$CARICO" accessi "$PORTA" bersaglio0 "$PASSWORD" 1 127.0.0.200 || true)
for p in "${APIDS[@]}"; do wait "$p" || true; done
V2=$(($(grep -c "L'utente bersaglio0 si e' connesso" "$d/log.txt" || true) - 1))
PADRONE=$(campo "$r" max_ms)
echo "  64 addresses at one account for 60 s: $V2 verifications $(esito "$V2" 60 '<=')"
echo "  the owner from a clean address, 10 s into it: ${PADRONE} ms $(esito "$PADRONE" 2000 '<=')"
ferma "$SPID"
d="$WORK/riaccesso"; avvia_server "$d"; conti "$d/utenti.txt" r 100
r=$("$CARICO" riaccesso "$PORTA" 100 r "$PASSWORD" || true)
RIACC=$(campo "$r" max_ms)
echo "  100 players back in after a match (from their next-match signal to their spawn): $r"
echo "  slowest re-login ${RIACC} ms $(esito "$RIACC" 250 '<=')"
ferma "$SPID"
echo

# The web page's visitors: a scenario of its own (bench/web.sh).
"$(dirname "$0")/web.sh" "$BIN" || echo "  tesoro-web scenario failed"
echo

# The match feed's watchers and the standings read at start-up: a scenario of its own (bench/feed.sh).
"$(dirname "$0")/feed.sh" "$BIN" || echo "  feed scenario failed"
echo

# What match recordings cost the movers: a scenario of its own (bench/partite.sh, 2 rounds here).
TURNI=2 "$(dirname "$0")/partite.sh" "$BIN" || echo "  recordings scenario failed"
echo

# Many worlds on one machine, the world screen and the index of worlds: a scenario of its own (bench/mondi.sh).
"$(dirname "$0")/mondi.sh" "$BIN" || echo "  many-worlds scenario failed"
echo

# 20 worlds in pods against 20 processes, and what Prometheus's scrapes cost
# the movers: scenarios of their own (bench/contenitori.sh, bench/metriche.sh;
# each says when it cannot run here).
"$(dirname "$0")/contenitori.sh" "$BIN" || echo "  pods scenario failed"
echo
"$(dirname "$0")/metriche.sh" "$BIN" || echo "  scrapes scenario failed"
echo

echo "== Summary"
echo "  generator                    $LAVORATORI workers, ceiling ${TETTO}/s against the baseline$([ "$TETTO_TROVATO" = 1 ] || echo ' (NOT FOUND)')"
echo "  300 movers throughput ratio  $R1   (goal >= 0.95; $LEGATI1 of $((2 * TURNI)) runs bound by the generator)"
echo "  300 movers p99 ratio         $R2   (goal <= 1.2)"
echo "  login flood p99 ratio        $R3   (goal <= 2)"
echo "  100k accounts: extra cost    ${EXTRA} ms (goal <= 10), movers' p99 ratio $R4 (goal <= 1.2; 401-line file: $R4P)"
echo "  idle CPU                     ${CPU1}% / end-of-match wait ${CPU2}% (goal < 1%)"
echo "  resident memory, 300 players ${RSS} MB (goal <= 64), peak ${HWM} MB"
echo "  burst of 1000 connections    slowest ${MAXC} ms; 340 players: ${E1} errors"
echo "  refusal, no account / known  $RIF   (goal between 0.8 and 1.25)"
echo "  guessing from one address    ${V1} verifications in 12 s (goal <= 10); fresh login meanwhile ${FRESCO} ms (goal <= 500)"
echo "  64 addresses at one account  ${V2} verifications in 60 s (goal <= 60); owner ${PADRONE} ms (goal <= 2000)"
echo "  re-login after a match       slowest of 100: ${RIACC} ms (goal <= 250)"

if [ -x "$BIN/micro" ]; then
  echo
  echo "== Micro-benchmarks"
  "$BIN/micro" --benchmark_min_time=0.2 2>/dev/null | grep -E '^(BM_|Benchmark|-)' || true
fi
