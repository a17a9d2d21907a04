#!/usr/bin/env bash
# Plays on several local worlds in this terminal: starts each world as
# tools/play.sh does (a server on a free port in a working directory of its
# own, and the bots), writes their world list, optionally starts tesoro-web
# on that list, and opens tesoro on it. When tesoro ends (or on Ctrl-C) every
# world, its bots and the web page are ended by their pids.
#
# Usage: tools/play-mondi.sh --mondi N [options] <bindir> <bots>
#   --mondi N          how many worlds, from 1 to 20; they are named mondo-1 ...
#   <bots>             the bots of each world
#   --var-base DIR     where the worlds' numbered working directories are made
#                      (default: var/ of the checkout, as for play.sh)
#   --costruisci CMD   runs CMD (the build) first
#   --livello L        how well the bots play, as for play.sh
#   --senza-client     no tesoro: the worlds run until this script gets an
#                      interrupt, termination or hang-up signal
#   --web              also starts tesoro-web on the list: the index of the
#                      worlds on 127.0.0.1:8080 (another free port when that
#                      one is taken; WEB_PORT= chooses it), and prints its
#                      address
set -u

here=$(cd "$(dirname "$0")" && pwd)
varbase="$here/../var"
mondi=""
livello=facile
costruisci=""
senza_client=0
web=0

uso() {
    echo "uso: tools/play-mondi.sh --mondi N [--var-base DIR] [--costruisci CMD] [--livello L] [--senza-client] [--web] <bindir> <bots>" >&2
    exit 1
}

while [ $# -gt 0 ]; do
    case "$1" in
        --mondi) [ $# -ge 2 ] || uso; mondi=$2; shift 2 ;;
        --var-base) [ $# -ge 2 ] || uso; varbase=$2; shift 2 ;;
        --livello) [ $# -ge 2 ] || uso; livello=$2; shift 2 ;;
        --costruisci) [ $# -ge 2 ] || uso; costruisci=$2; shift 2 ;;
        --senza-client) senza_client=1; shift ;;
        --web) web=1; shift ;;
        --) shift; break ;;
        -*) uso ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || uso
bindir=$1
bots=${2:-0}
case "$mondi" in ''|*[!0-9]*) echo "play: WORLDS must be a number from 1 to 20, not '$mondi'" >&2; exit 1 ;; esac
if [ "${#mondi}" -gt 2 ] || [ "$((10#$mondi))" -lt 1 ] || [ "$((10#$mondi))" -gt 20 ]; then
    echo "play: WORLDS must be a number from 1 to 20, not '$mondi'" >&2
    exit 1
fi
mondi=$((10#$mondi))
case "$bindir" in /*) ;; *) bindir="$PWD/$bindir" ;; esac
case "$varbase" in /*) ;; *) varbase="$PWD/$varbase" ;; esac

if [ -n "$costruisci" ]; then
    bash -c "$costruisci" || exit 1
fi
[ -x "$bindir/server" ] && [ -x "$bindir/tesoro" ] || { echo "play: no server or tesoro in $bindir" >&2; exit 1; }

# The list, the worlds' outputs and the links to their logs, for this run only.
run=$(mktemp -d "${TMPDIR:-/tmp}/tesoro-mondi.XXXXXX") || exit 1
elenco="$run/mondi"
: >"$elenco"
mondi_pid=()
web_pid=""

stop_pid() {
    local pid=$1 sig=$2
    [ -n "$pid" ] || return 0
    kill -"$sig" "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop_pid "$web_pid" TERM
    web_pid=""
    # Each world's play.sh ends its server and bots on the way out: all are
    # told at once, then each is waited for.
    for pid in "${mondi_pid[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${mondi_pid[@]}"; do stop_pid "$pid" TERM; done
    mondi_pid=()
    rm -rf "$run"
}
trap cleanup EXIT
fermato=0
trap 'fermato=1' INT TERM HUP

# Starts world i with play.sh and waits for its start line; adds its line to
# the list.
avvia_mondo() {
    local i=$1 nome="mondo-$1" out="$run/$1.out" porta cartella
    (exec setsid bash "$here/play.sh" --senza-client --client tesoro --livello "$livello" --var-base "$varbase" \
        "$bindir" "$bots" \
        >"$out" 2>"$run/$i.err") &
    mondi_pid+=("$!")
    for _ in $(seq 1 200); do
        if grep -q '^Server avviato' "$out" 2>/dev/null; then
            # The last address line: play.sh says another one when it had to change port.
            porta=$(sed -n 's/^Porta \([0-9]*\),.*/\1/p' "$out" | tail -n 1)
            cartella=$(sed -n 's/^Cartella di lavoro: \(.*\) (il log del server: .*/\1/p' "$out" | head -n 1)
            echo "$nome 127.0.0.1 $porta" >>"$elenco"
            mkdir -p "$run/log/$nome"
            ln -s "$cartella/log.txt" "$run/log/$nome/log.txt"
            echo "Mondo $nome: porta $porta, cartella $cartella"
            return 0
        fi
        [ "$fermato" = 0 ] || return 1
        kill -0 "${mondi_pid[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    echo "play: world $nome did not start:" >&2
    cat "$run/$i.err" >&2
    return 1
}

for i in $(seq 1 "$mondi"); do
    avvia_mondo "$i" || exit 1
done
echo "Elenco dei mondi: $elenco"

porta_libera() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The index of the worlds on 8080 (or WEB_PORT), else on a free port.
start_web() {
    local voluta=${WEB_PORT:-8080} porta riga
    [ -x "$bindir/tesoro-web" ] || { echo "play: no tesoro-web in $bindir (Debian: libmicrohttpd-dev)" >&2; return 1; }
    for porta in "$voluta" "$(porta_libera)"; do
        : >"$run/web.out"
        (exec setsid "$bindir/tesoro-web" --mondi "$elenco" --listen "127.0.0.1:$porta" --log "$run/log/%n/log.txt" \
            >>"$run/web.out" 2>>"$run/web.err") &
        web_pid=$!
        for _ in $(seq 1 50); do
            riga=$(grep -o 'http://[^ ]*' "$run/web.out" 2>/dev/null | head -n 1)
            [ -n "$riga" ] && { echo "Pagina web dei mondi: $riga"; return 0; }
            kill -0 "$web_pid" 2>/dev/null || break
            sleep 0.1
        done
        stop_pid "$web_pid" KILL
        web_pid=""
    done
    echo "play: tesoro-web did not start:" >&2
    cat "$run/web.err" >&2
    return 1
}
[ "$web" = 0 ] || start_web || exit 1

avviati="$mondi mondi avviati (pid ${mondi_pid[*]})${web_pid:+, pagina web (pid $web_pid)}"
if [ "$senza_client" = 1 ]; then
    echo "$avviati: Ctrl-C li ferma."
    while [ "$fermato" = 0 ]; do sleep 1; done
    exit 0
fi
if [ -t 0 ]; then
    echo "$avviati."
    printf 'Premere Invio per aprire tesoro sui mondi...'
    while :; do
        read -r -t 1 _ && break
        [ $? -gt 128 ] || exit 0   # end of input
        [ "$fermato" = 0 ] || { echo; exit 0; }
    done
fi
fermato=0
"$bindir/tesoro" --mondi "$elenco"
