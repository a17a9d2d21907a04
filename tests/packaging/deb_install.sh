#!/usr/bin/env bash
# The Debian packages that `make deb` left in <build dir>/deb, installed into
# a fresh Debian root (debootstrap minbase, then dpkg -i and apt-get -f
# install inside it): every file is where the packages put it, each program
# starts, and the installed server and two installed bots play a match to
# its victory, which the installed tesoro-classifica then counts, while the
# installed tesoro-web serves the world's page.
# Needs root (debootstrap, chroot) and the Debian package registry, so it is
# skipped unless DEB_INSTALL_TEST=1 (as .ci/run sets it); DEB_MIRROR and
# DEB_SUITE choose the registry and the release (default: this machine's).
# Usage: deb_install.sh <build dir>
. "$(dirname "$0")/common.sh"
build=$1
[ "${DEB_INSTALL_TEST:-0}" = 1 ] || { echo "skipped: needs root and the Debian registry (DEB_INSTALL_TEST=1, as .ci/run runs it)"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: not root"; exit 77; }
command -v debootstrap >/dev/null || { echo "skipped: no debootstrap (tools/setup/install-deps.sh test)"; exit 77; }
packages=(tesoro-server tesoro-client tesoro-bot tesoro-web)
debs=()
for p in "${packages[@]}"; do debs+=("$build"/deb/"$p"_*.deb); done
for d in "${debs[@]}"; do [ -f "$d" ] || fail "no $d: run make deb first"; done

suite=${DEB_SUITE:-$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")}
mirror=${DEB_MIRROR:-http://deb.debian.org/debian}
root="$tmp/root"
pids=()
# The end of every process started here, whatever the outcome; under set -e
# a failing wait would replace the script's own exit status.
finish() {
    for p in "${pids[@]}"; do
        kill -KILL "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$tmp"
}
trap finish EXIT

started=$SECONDS
timeout 600 debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$tmp/debootstrap" 2>&1 \
    || { tail -20 "$tmp/debootstrap" >&2; fail "debootstrap $suite from $mirror"; }
echo "debootstrap: $((SECONDS - started)) s"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir "$root/debs"
cp "${debs[@]}" "$root/debs/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin:/usr/games LANG=C.UTF-8 "$@"; }

# dpkg -i stops at a dependency the root lacks; apt-get -f install fetches it
# and finishes the configuration.
if in_root sh -c 'dpkg -i /debs/*.deb' >"$tmp/dpkg" 2>&1; then
    echo "dpkg -i: every dependency was there"
else
    echo "dpkg -i: $(grep -c 'depends on' "$tmp/dpkg") dependencies missing, for apt-get -f install"
    in_root apt-get update >"$tmp/apt" 2>&1 || { cat "$tmp/apt" >&2; fail "apt-get update in the root"; }
    in_root env DEBIAN_FRONTEND=noninteractive apt-get -f install -y >>"$tmp/apt" 2>&1 \
        || { cat "$tmp/dpkg" "$tmp/apt" >&2; fail "apt-get -f install in the root"; }
fi
echo "installed: $((SECONDS - started)) s"
for p in "${packages[@]}"; do
    in_root dpkg-query -W -f='${Status}\n' "$p" | grep -qx "install ok installed" || fail "$p is not installed"
done

for f in usr/games/tesoro-server usr/games/tesoro-classifica usr/games/tesoro-client usr/games/tesoro \
         usr/games/tesoro-bot usr/games/tesoro-web usr/share/tesoro/ssh/setup.sh; do
    expect_executable "$root/$f"
done
for page in man6/tesoro-server.6 man6/tesoro-classifica.6 man6/tesoro-client.6 man6/tesoro.6 man6/tesoro-bot.6 \
            man1/tesoro-web.1 man5/tesoro-mondi.5; do
    expect_file "$root/usr/share/man/$page.gz"
done
for f in usr/share/tesoro/ssh/tesoro.conf usr/share/tesoro/ssh/tesoro-ssh \
         usr/share/tesoro/fail2ban/filter.d/caccia-al-tesoro.conf usr/share/tesoro/fail2ban/jail.d/caccia-al-tesoro.local \
         usr/share/doc/tesoro-server/copyright; do
    expect_file "$root/$f"
done
expect_contains "$root/usr/lib/systemd/system/tesoro-server@.service" "ExecStart=/usr/games/tesoro-server %i"
expect_contains "$root/usr/lib/systemd/system/tesoro-web@.service" "ExecStart=/usr/games/tesoro-web 127.0.0.1 %i"

# Each program starts (its libraries are all there): without its arguments
# it prints its usage message and ends.
for p in tesoro-server tesoro-client tesoro tesoro-bot tesoro-web; do
    status=0
    timeout 10 chroot "$root" "/usr/games/$p" >"$tmp/usage" 2>&1 </dev/null || status=$?
    case "$status" in 124 | 126 | 127) cat "$tmp/usage" >&2; fail "$p did not start (status $status)" ;; esac
    expect_lacks "$tmp/usage" "error while loading shared libraries"
    [ -s "$tmp/usage" ] || fail "$p printed nothing"
done

# A match on a free loopback port: the root shares this machine's network.
# The server listens on every address of both families, so the port is
# picked free on the wildcard address, not only on 127.0.0.1.
free_port() {
    python3 -c 'import socket; s = socket.socket(socket.AF_INET6); s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0); s.bind(("::", 0)); print(s.getsockname()[1])' 2>/dev/null \
        || python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])' 2>/dev/null \
        || echo $((20000 + RANDOM % 40000))
}
mkdir -p "$root/srv/world"
log="$root/srv/world/log.txt"
# wait_for <file> <text> <seconds> [pid]: polls, sleeping between looks,
# until the text is in the file; gives up at the deadline, or once pid has
# ended without it.
wait_for() {
    local i
    for ((i = 0; i < $3 * 10; i++)); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        [ -z "${4:-}" ] || kill -0 "$4" 2>/dev/null || { grep -qF -- "$2" "$1" 2>/dev/null; return; }
        sleep 0.1
    done
    return 1
}
# start_server: the installed server on a free port; a port taken in the
# window between the pick and the server's bind is given up for another.
start_server() {
    local attempt
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        (cd "$root/srv/world" && exec chroot "$root" /bin/sh -c "cd /srv/world && exec /usr/games/tesoro-server $port" \
            >"$tmp/server.out" 2>"$tmp/server.err") &
        server_pid=$!
        if wait_for "$log" "The server is up on $port port" 20 "$server_pid"; then
            pids+=("$server_pid")
            return 0
        fi
        kill -9 "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        grep -q "Unable to bind" "$tmp/server.out" "$tmp/server.err" "$log" 2>/dev/null || return 1
    done
    return 1
}
start_server || { cat "$tmp/server.out" "$tmp/server.err" >&2; fail "the installed server did not start"; }
(umask 077 && printf 'segreta-del-test\n' >"$root/srv/bot.password")
chroot "$root" /usr/games/tesoro-bot --password-file /srv/bot.password 127.0.0.1 "$port" 2 >"$tmp/bot.log" 2>&1 &
pids+=($!)
# A match lasts at most 120 seconds; a victory by score at its end is logged
# as "... ha vinto la partita con N".
# The page of the world, served by the installed tesoro-web.
web_port=$(free_port)
chroot "$root" /usr/games/tesoro-web 127.0.0.1 "$port" --listen "127.0.0.1:$web_port" --log /srv/world/log.txt \
    >"$tmp/web.out" 2>"$tmp/web.err" &
pids+=($!)
wait_for "$tmp/web.out" "http://" 20 "${pids[2]}" || { cat "$tmp/web.out" "$tmp/web.err" >&2; fail "tesoro-web did not start"; }
# get <path>: the whole answer of tesoro-web, through bash's own sockets.
get() {
    timeout 10 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" && printf "GET %s HTTP/1.0\r\nHost: localhost\r\n\r\n" "$2" >&3 && cat <&3' \
        _ "$web_port" "$1"
}
get / >"$tmp/page" 2>&1 || true
grep -q "^HTTP/1.[01] 200" "$tmp/page" || { cat "$tmp/page" "$tmp/web.err" >&2; fail "tesoro-web served no page"; }
expect_contains "$tmp/page" "<title>Caccia al tesoro"

wait_for "$log" "ha vinto la partita" 200 "${pids[1]}" || { cat "$log" "$tmp/bot.log" >&2; fail "no match was won"; }
for p in bot-1 bot-2; do expect_contains "$root/srv/world/utenti.txt" "$p:"; done

in_root /usr/games/tesoro-classifica /srv/world/log.txt >"$tmp/classifica" 2>&1 || { cat "$tmp/classifica" >&2; fail "tesoro-classifica"; }
grep -q "bot-[12]" "$tmp/classifica" || { cat "$tmp/classifica" >&2; fail "the leaderboard names no bot"; }
echo "debian packages ok: $((SECONDS - started)) s in all"
