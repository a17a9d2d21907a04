#!/usr/bin/env bash
# Plays a local game in this terminal: starts a server on a free port in a
# working directory of its own, optionally some bots, and opens the client on
# it. When the client ends (or on Ctrl-C) the server and the bots that this
# script started are ended by their pids.
#
# Before anything else it prints the port and the address a friend connects to.
#
# Usage: tools/play.sh [options] <bindir> <bots>
#   --porta N          the server's port (default: a free port picked at random)
#   --client NAME      the program to open: client (default) or tesoro, the
#                      full-screen one
#   --var DIR          the server's working directory (default: the first of
#                      var/1, var/2, ... of the checkout that no other run of
#                      this script is using; the same one run after run when
#                      one plays at a time, so the accounts are kept)
#   --var-base DIR     where those numbered directories are made instead of var/
#   --costruisci CMD   runs CMD (the build) after printing the address line
#   --senza-client     no client: the server and the bots run until this script
#                      gets an interrupt, termination or hang-up signal
#   --solo-annuncio    prints the address line for --porta and ends
#   --livello L        how well the bots play: facile (default), normale or
#                      esperto
#   --web              also starts tesoro-web, the world's web page, on
#                      127.0.0.1:8080 (another free port when that one is
#                      taken; WEB_PORT= chooses it, WEB_ADDR= the address it
#                      listens on, 0.0.0.0 to open it to the network), and
#                      prints its address
#
# The bots play as bot-1 ... bot-<bots> with one password, made at random the
# first time and kept in DIR/bot.password (mode 0600), so the same accounts
# serve every run.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
porta_fissa=""
porta_data=0
vardir=""
varbase="$root/var"
costruisci=""
senza_client=0
programma=client
solo_annuncio=0
web=0
livello=facile

uso() {
    echo "uso: tools/play.sh [--porta N] [--client client|tesoro] [--var DIR] [--var-base DIR] [--costruisci CMD] [--senza-client] [--solo-annuncio] [--livello facile|normale|esperto] [--web] <bindir> <bots>" >&2
    exit 1
}

while [ $# -gt 0 ]; do
    case "$1" in
        --porta) [ $# -ge 2 ] || uso; porta_fissa=$2; porta_data=1; shift 2 ;;
        --client) [ $# -ge 2 ] || uso; programma=$2; shift 2 ;;
        --var) [ $# -ge 2 ] || uso; vardir=$2; shift 2 ;;
        --var-base) [ $# -ge 2 ] || uso; varbase=$2; shift 2 ;;
        --costruisci) [ $# -ge 2 ] || uso; costruisci=$2; shift 2 ;;
        --senza-client) senza_client=1; shift ;;
        --solo-annuncio) solo_annuncio=1; shift ;;
        --livello) [ $# -ge 2 ] || uso; livello=$2; shift 2 ;;
        --web) web=1; shift ;;
        --) shift; break ;;
        -*) uso ;;
        *) break ;;
    esac
done

bindir=${1:-build/bin}
bots=${2:-0}
case "$programma" in
    client|tesoro) ;;
    *) echo "play: CLIENT deve essere client o tesoro, non '$programma'" >&2; exit 1 ;;
esac
case "$livello" in
    facile|normale|esperto) ;;
    *) echo "play: LIVELLO deve essere facile, normale o esperto, non '$livello'" >&2; exit 1 ;;
esac
case "$bindir" in /*) ;; *) bindir="$PWD/$bindir" ;; esac
case "$vardir" in /* | '') ;; *) vardir="$PWD/$vardir" ;; esac
case "$varbase" in /*) ;; *) varbase="$PWD/$varbase" ;; esac

if [ "$porta_data" = 1 ]; then
    # The same rule as the programs' own: 1 to 65535 in plain digits.
    case "$porta_fissa" in
        ''|*[!0-9]*) echo "play: porta non valida: $porta_fissa (da 1 a 65535)" >&2; exit 1 ;;
    esac
    if [ "${#porta_fissa}" -gt 5 ] || [ "$((10#$porta_fissa))" -lt 1 ] || [ "$((10#$porta_fissa))" -gt 65535 ]; then
        echo "play: porta non valida: $porta_fissa (da 1 a 65535)" >&2
        exit 1
    fi
fi

# The address a friend on the network connects to: the source address of the
# default route, else the first global IPv4 address, else (a host with IPv6
# only) the same for IPv6, else loopback. Asking the routing table sends
# nothing on the network.
indirizzo_per_amici() {
    local a=""
    if command -v ip >/dev/null 2>&1; then
        a=$(ip -4 route get 192.0.2.1 2>/dev/null | sed -n 's/.* src \([0-9.]*\).*/\1/p' | head -n 1)
        case "$a" in 127.*|'') a=$(ip -4 -o addr show scope global up 2>/dev/null | awk '{print $4}' | cut -d/ -f1 | head -n 1) ;; esac
        case "$a" in 127.*|'') a=$(ip -6 route get 2001:db8::1 2>/dev/null | sed -n 's/.* src \([0-9a-fA-F:]*\).*/\1/p' | head -n 1) ;; esac
        case "$a" in ::1|'') a=$(ip -6 -o addr show scope global up 2>/dev/null | awk '{print $4}' | cut -d/ -f1 | head -n 1) ;; esac
    fi
    if [ -z "$a" ] && command -v hostname >/dev/null 2>&1; then
        for x in $(hostname -I 2>/dev/null); do
            case "$x" in 127.*|*:*) ;; *) a=$x; break ;; esac
        done
    fi
    case "$a" in 127.*|::1|'') a=127.0.0.1 ;; esac
    echo "$a"
}

annuncia() {
    local porta=$1 indirizzo
    indirizzo=$(indirizzo_per_amici)
    if [ "$indirizzo" = 127.0.0.1 ]; then
        echo "Porta $porta, indirizzo $indirizzo (nessuna rete: solo da questa macchina): build/bin/$programma $indirizzo $porta"
    else
        echo "Porta $porta, indirizzo $indirizzo: gli amici giocano con build/bin/$programma $indirizzo $porta"
    fi
}

# A port nobody is listening on, on any address (the server listens on all).
porta_libera() {
    if command -v python3 >/dev/null 2>&1; then
        python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])'
    else
        echo $((20000 + RANDOM % 40000))
    fi
}

if [ "$solo_annuncio" = 1 ]; then
    [ "$porta_data" = 1 ] || uso
    annuncia "$porta_fissa"
    exit 0
fi

PORT=${porta_fissa:-$(porta_libera)}
annuncia "$PORT"

if [ -n "$costruisci" ]; then
    bash -c "$costruisci" || exit 1
fi

# The first numbered directory that no other run holds. The lock is on a
# descriptor that the server, the bots and the client inherit: the directory
# stays taken as long as any of them runs.
prendi_cartella() {
    local n d
    for n in $(seq 1 99); do
        d="$varbase/$n"
        mkdir -p "$d" || return 1
        exec 9>>"$d/.in-uso" || return 1
        if flock -n 9; then
            vardir=$d
            return 0
        fi
        exec 9>&-
    done
    return 1
}

if [ -z "$vardir" ]; then
    prendi_cartella || { echo "play: nessuna cartella di lavoro libera in $varbase" >&2; exit 1; }
else
    mkdir -p "$vardir"
fi
echo "Cartella di lavoro: $vardir (il log del server: $vardir/log.txt)"

server_pid=""
bot_pid=""
web_pid=""

stop_pid() {
    # SIGINT first: the server stops accepting and ends once its connections have;
    # after a short wait it is killed.
    local pid=$1 sig=$2
    [ -n "$pid" ] || return 0
    kill -"$sig" "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 30); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop_pid "$web_pid" TERM
    web_pid=""
    stop_pid "$bot_pid" TERM
    bot_pid=""
    stop_pid "$server_pid" INT
    server_pid=""
}
trap cleanup EXIT
# Ctrl-C reaches the client too, which tells the server and ends by itself;
# the script then cleans up. Without a client the signal ends the wait below.
fermato=0
trap 'fermato=1' INT TERM HUP

log_size() { stat -c %s "$vardir/log.txt" 2>/dev/null || echo 0; }

# Waits until this run's start line for port is in the log, or the server ends.
wait_listening() {
    local port=$1 offset=$2
    for _ in $(seq 1 100); do
        if tail -c +"$((offset + 1))" "$vardir/log.txt" 2>/dev/null | grep -q "The server is up on $port port"; then
            return 0
        fi
        kill -0 "$server_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

err_size() { stat -c %s "$vardir/server.err" 2>/dev/null || echo 0; }

# Why the server did not start, in words: its own report of this run (what
# it wrote to server.err, on one line) and what to do about the usual cause.
spiega_mancato_avvio() {
    local err_offset=$1 motivo
    motivo=$(tail -c +"$((err_offset + 1))" "$vardir/server.err" 2>/dev/null | tr -d '\r' | tr '\n' ' ' |
        sed 's/  */ /g; s/ *$//' | cut -c 1-300)
    echo "play: il server non è partito sulla porta $PORT${motivo:+: $motivo}" >&2
    case "$motivo" in
        *"Address already in use"*)
            echo "play: la porta $PORT è già usata da un altro programma: scegline un'altra (make play PORT=...) o lascia che make play ne scelga una libera (senza PORT)" >&2 ;;
        *"Permission denied"*)
            echo "play: la porta $PORT è riservata: usa una porta da 1024 in su" >&2 ;;
    esac
    echo "play: i messaggi del server sono in $vardir/server.err" >&2
}

start_server() {
    local offset err_offset
    for tentativo in 1 2 3 4 5; do
        offset=$(log_size)
        err_offset=$(err_size)
        # A session of its own: keys typed at this terminal do not reach it.
        (cd "$vardir" && exec setsid "$bindir/server" "$PORT" >>"$vardir/server.out" 2>>"$vardir/server.err") &
        server_pid=$!
        if wait_listening "$PORT" "$offset"; then
            return 0
        fi
        stop_pid "$server_pid" KILL
        server_pid=""
        # A port given on the command line is not swapped for another one.
        [ "$porta_data" = 0 ] && [ "$tentativo" -lt 5 ] || break
        PORT=$(porta_libera)
        echo "La porta scelta era stata presa nel frattempo: ne uso un'altra."
        annuncia "$PORT"
    done
    spiega_mancato_avvio "$err_offset"
    return 1
}

[ -x "$bindir/server" ] && [ -x "$bindir/$programma" ] || { echo "play: in $bindir mancano server o $programma" >&2; exit 1; }
start_server || exit 1

if [ "$bots" -gt 0 ] 2>/dev/null && [ -x "$bindir/bot" ]; then
    # The password is in a file, never on a command line that others can read.
    (umask 077; exec setsid "$bindir/bot" --password-file "$vardir/bot.password" --livello "$livello" 127.0.0.1 "$PORT" "$bots" \
        >>"$vardir/bot.log" 2>&1) &
    bot_pid=$!
fi

# Where the web page listens and who can open it: from this machine only
# (the default, 127.0.0.1), or from the network too (WEB_ADDR=0.0.0.0).
annuncia_web() {
    local url=$1 ascolto=$2 porta=$3 indirizzo
    case "$ascolto" in
        127.*|localhost|::1|'[::1]')
            echo "Pagina web: $url (solo da questa macchina; per aprirla agli amici: make play WEB=1 WEB_ADDR=0.0.0.0)" ;;
        *)
            indirizzo=$(indirizzo_per_amici)
            echo "Pagina web: $url (ascolta su $ascolto: gli amici la aprono con http://$indirizzo:$porta/)" ;;
    esac
}

# The web page on 8080 (or WEB_PORT), else on a free port, on WEB_ADDR
# (127.0.0.1 by default); its address line comes once it listens.
start_web() {
    local voluta=${WEB_PORT:-8080} ascolto=${WEB_ADDR:-127.0.0.1} porta riga
    [ -x "$bindir/tesoro-web" ] || { echo "play: in $bindir manca tesoro-web (Debian: libmicrohttpd-dev)" >&2; return 1; }
    for porta in "$voluta" "$(porta_libera)"; do
        : >"$vardir/web.out"
        (exec setsid "$bindir/tesoro-web" 127.0.0.1 "$PORT" --listen "$ascolto:$porta" --log "$vardir/log.txt" \
            >>"$vardir/web.out" 2>>"$vardir/web.err") &
        web_pid=$!
        for _ in $(seq 1 50); do
            riga=$(grep -o 'http://[^ ]*' "$vardir/web.out" 2>/dev/null | head -n 1)
            [ -n "$riga" ] && { annuncia_web "$riga" "$ascolto" "$porta"; return 0; }
            kill -0 "$web_pid" 2>/dev/null || break
            sleep 0.1
        done
        stop_pid "$web_pid" KILL
        web_pid=""
    done
    echo "play: la pagina web non è partita (i suoi messaggi sono in $vardir/web.err)" >&2
    return 1
}
[ "$web" = 0 ] || start_web || exit 1

avviati="Server avviato (pid $server_pid)${bot_pid:+, bot avviati (pid $bot_pid)}${web_pid:+, pagina web (pid $web_pid)}"
if [ "$senza_client" = 1 ]; then
    echo "$avviati: Ctrl-C lo ferma."
    # wait returns early when a trapped signal comes in.
    while [ "$fermato" = 0 ] && kill -0 "$server_pid" 2>/dev/null; do
        wait "$server_pid"
    done
    exit 0
fi

if [ -t 0 ]; then
    # The client clears the screen at once: the address line stays readable
    # until the host presses Enter.
    # A signal trapped during a read takes effect only when the read returns:
    # short timed reads let Ctrl-C end the wait within a second.
    echo "$avviati."
    printf 'Premere Invio per aprire il client...'
    while :; do
        read -r -t 1 _ && break
        [ $? -gt 128 ] || exit 0   # end of input
        [ "$fermato" = 0 ] || { echo; exit 0; }
    done
fi

# The client takes the signals from here on. On a terminal it runs as a job
# of its own in the foreground: the keyboard's signals (Ctrl-C, and Ctrl-Z,
# which the clients take as the end of the game) reach the client alone, so
# that this script and the make above it are never stopped with the server
# still running; the script cleans up once the client has ended.
fermato=0
[ -t 0 ] && set -m

"$bindir/$programma" 127.0.0.1 "$PORT"
status=$?
exit "$status"
