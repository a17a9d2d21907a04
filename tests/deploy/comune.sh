# Helpers of the container and monitoring tests: a temporary directory and
# failures as the packaging checks have them, free ports, and waits that
# always end at a deadline.
. "$(dirname "${BASH_SOURCE[0]}")/../packaging/common.sh"

# porte_libere <n>: n different TCP ports free on the host now, one a line.
# Drawn below the kernel's range of ephemeral ports, which the other tests'
# servers and every outgoing connection take from, so that a port is far
# less likely to be taken between this check and its use.
porte_libere() {
    python3 - "$1" <<'PY'
import random, socket, sys
prese = []
while len(prese) < int(sys.argv[1]):
    s = socket.socket()
    try:
        s.bind(("0.0.0.0", random.randrange(20000, 32000)))
        prese.append(s)
    except OSError:
        s.close()
for s in prese:
    print(s.getsockname()[1])
    s.close()
PY
}

# aspetta <seconds> <command...>: runs the command every 200 ms until it
# succeeds; false at the deadline.
aspetta() {
    local fine=$((SECONDS + $1))
    shift
    while [ $SECONDS -lt $fine ]; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}

# An HTTP GET of 127.0.0.1:<port><path>, its body on standard output; fails
# on a status other than 200.
prendi() {
    python3 - "$1" "$2" <<'PY'
import sys, urllib.request
try:
    with urllib.request.urlopen("http://127.0.0.1:%s%s" % (sys.argv[1], sys.argv[2]), timeout=5) as r:
        sys.stdout.write(r.read().decode("utf-8", "replace"))
except Exception as e:
    sys.stderr.write("%s\n" % e)
    sys.exit(1)
PY
}

# Whether the feed of the world at 127.0.0.1:<port> sends its header.
feed_risponde() {
    python3 - "$1" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=3)
s.sendall(b"o")
s.settimeout(3)
dati = b""
while b"\n" not in dati:
    b = s.recv(64)
    if not b:
        break
    dati += b
s.close()
sys.exit(0 if dati.startswith(b"tesoro-feed ") else 1)
PY
}

# podman as the tests run it here: runc, and explicit descriptor and process
# limits (the defaults cannot be set inside this sandbox), from a
# configuration of their own in $tmp.
prepara_podman() {
    command -v podman >/dev/null || { echo "skipped: no podman (tools/setup/install-deps.sh ci)"; exit 77; }
    command -v runc >/dev/null || { echo "skipped: no runc (tools/setup/install-deps.sh ci)"; exit 77; }
    [ "$(id -u)" -eq 0 ] || { echo "skipped: podman's networks and debootstrap need root here"; exit 77; }
    cat >"$tmp/containers.conf" <<'CONF'
[containers]
default_ulimits = ["nofile=4096:4096", "nproc=4096:4096"]
[engine]
runtime = "runc"
CONF
    export CONTAINERS_CONF="$tmp/containers.conf"
    podman info >/dev/null 2>&1 || { echo "skipped: podman cannot run here: $(podman info 2>&1 | tail -1)"; exit 77; }
}
