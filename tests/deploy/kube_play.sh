#!/usr/bin/env bash
# The image and the Kubernetes manifests run for real by podman: the image is
# built as `make image` builds it (from a base imported from a debootstrap
# root, since no registry can be reached here), the manifests are written by
# the manifesti command from a world list of two worlds, and `podman kube
# play` runs them. The worlds start and their probes pass, a bot plays a
# whole match through a world's published port, tesoro-web's page and
# /metrics show every world, a player reaches a world through the SSH door's
# pod (and nothing but the game runs there), an interrupt ends a world and
# the door by themselves, and the tear-down leaves no pod, container, volume, network or image behind.
# Also checks that deploy/kubernetes/esempio.yaml is what the command writes.
# Skipped, saying why, where podman cannot run.
# Usage: kube_play.sh <source dir> <build dir>
. "$(dirname "$0")/comune.sh"
src=$1
build=$2
prepara_podman
command -v debootstrap >/dev/null || { echo "skipped: no debootstrap (tools/setup/install-deps.sh ci)"; exit 77; }

# The checked-in example is the command's own output for its list.
"$build/bin/manifesti" --mondi "$src/deploy/kubernetes/esempio.mondi" --porte-host --web-porta-host 8080 \
    --ssh-porta-host 2222 >"$tmp/esempio.yaml"
diff -u "$src/deploy/kubernetes/esempio.yaml" "$tmp/esempio.yaml" \
    || fail "deploy/kubernetes/esempio.yaml is not what manifesti writes from esempio.mondi: write it again"

# Names of this run alone, so that runs side by side never meet.
id=$$
immagine="localhost/tesoro-prova:$id"
rete="tesoro-prova-$id"
uno="uno-$id"
due="due-$id"
read -r p1 p2 pw ps <<<"$(porte_libere 4 | tr '\n' ' ')"
pids=()
# The claims', the list's and the door's /run (podman makes the pod's empty
# directory a volume of that name).
volumi_nominati=("mondo-$uno-dati" "mondo-$due-dati" "tesoro-mondi-$id" "tesoro-porta-chiavi-$id" "tesoro-porta-run-$id")
finisci() {
    local rc=$?
    for p in "${pids[@]}"; do
        kill -INT "$p" 2>/dev/null || true
        sleep 0.2
        kill -KILL "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    if [ -f "$tmp/prova.yaml" ]; then podman kube down "$tmp/prova.yaml" >/dev/null 2>&1 || true; fi
    for v in "${volumi_nominati[@]}"; do podman volume rm -f "$v" >/dev/null 2>&1 || true; done
    podman network rm -f "$rete" >/dev/null 2>&1 || true
    podman rmi -f "$immagine" >/dev/null 2>&1 || true
    rm -rf "$tmp"
    exit $rc
}
trap finisci EXIT

inizio=$SECONDS
IMAGE_BASE=locale "$src/deploy/image.sh" "$build" "$immagine" >"$tmp/image.log" 2>&1 \
    || { tail -20 "$tmp/image.log" >&2; fail "the image did not build"; }
echo "image: built in $((SECONDS - inizio)) s, $(podman image inspect "$immagine" --format '{{.Size}}') bytes"
[ "$(podman image inspect "$immagine" --format '{{.Config.User}}')" = "10000:10000" ] || fail "the image runs as root"
[ "$(podman image inspect "$immagine" --format '{{.Config.StopSignal}}')" = "SIGINT" ] || fail "stop signal not SIGINT"
# Every host that runs the image would share a host key built into it.
if podman run --rm "$immagine" sh -c 'ls /etc/ssh/ssh_host_*' >/dev/null 2>&1; then fail "the image holds a host key"; fi

printf '# two worlds of the test\n%s 127.0.0.1 %s\n%s 127.0.0.1 %s\n' "$uno" "$p1" "$due" "$p2" >"$tmp/mondi"
"$build/bin/manifesti" --mondi "$tmp/mondi" --immagine "$immagine" --porte-host --web-porta-host "$pw" \
    --ssh-porta-host "$ps" >"$tmp/prova.yaml"
# The list's ConfigMap, tesoro-web and the door get names of this run too.
web="tesoro-web-$id"
porta="tesoro-porta-$id"
sed -i -e "s/tesoro-mondi/tesoro-mondi-$id/" -e "s/tesoro-porta-chiavi/tesoro-porta-chiavi-$id/" \
    -e "s/tesoro-porta-run/tesoro-porta-run-$id/" \
    -e "s/^\( *name: \)tesoro-web\$/\1$web/" -e "s/^\( *app.kubernetes.io\/instance: \)tesoro-web\$/\1$web/" \
    -e "s/^\( *name: \)tesoro-porta\$/\1$porta/" -e "s/^\( *app.kubernetes.io\/instance: \)tesoro-porta\$/\1$porta/" \
    "$tmp/prova.yaml"

podman network create "$rete" >/dev/null
t0=$(date +%s.%N)
podman kube play --network "$rete" "$tmp/prova.yaml" >"$tmp/play.log" 2>&1 \
    || { cat "$tmp/play.log" >&2; fail "podman kube play"; }
aspetta 60 feed_risponde "$p1" || { podman logs "mondo-$uno-pod-0-server" >&2 || true; fail "world $uno does not answer"; }
t1=$(date +%s.%N)
echo "first world answering: $(python3 -c "print(round($t1 - $t0, 2))") s after podman kube play"
aspetta 60 feed_risponde "$p2" || fail "world $due does not answer"

# podman has no Services: each world's pod gets its Service's name on the
# network, as a cluster's DNS gives it, so tesoro-web finds the worlds where
# the list in its ConfigMap says they are.
for m in "$uno" "$due"; do
    infra=$(podman pod inspect "mondo-$m-pod-0" --format '{{.InfraContainerID}}')
    podman network disconnect "$rete" "$infra" >/dev/null
    podman network connect --alias "mondo-$m" "$rete" "$infra" >/dev/null
done
aspetta 60 feed_risponde "$p1" || fail "world $uno lost its published port"

contenitori=("mondo-$uno-pod-0-server" "mondo-$due-pod-0-server" "$web-pod-0-web" "$porta-pod-0-porta")

# The probes, as the engine runs them. A probe runs inside the world's pod,
# so a connection of its own to the game would be logged from the loopback
# address; tesoro-web's and this script's come from other addresses.
connessioni() {
    podman exec "mondo-$due-pod-0-server" grep -cE 'Nuova Connessione Da : \((::ffff:)?127\.0\.0\.1,|Nuova Connessione Da : \(::1,' \
        /var/lib/tesoro/log.txt || true
}
for c in "${contenitori[@]}"; do
    aspetta 60 podman healthcheck run "$c" || { podman logs "$c" 2>&1 | tail -5 >&2; fail "probe of $c"; }
    podman healthcheck run "$c" >/dev/null || fail "second probe of $c"
done
[ "$(connessioni)" = 0 ] || fail "a probe was logged as a connection to the game"

# A whole match through the published port.
"$build/bin/bot" 127.0.0.1 "$p1" 1 >"$tmp/bot.log" 2>&1 &
pids+=($!)
vinta() { podman exec "mondo-$uno-pod-0-server" grep -q "ha vinto la partita" /var/lib/tesoro/log.txt; }
aspetta 200 vinta || { tail "$tmp/bot.log" >&2; fail "no match won in $uno"; }
kill -INT "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
pids=()

# tesoro-web shows every world, and its /metrics counts the match.
aspetta 60 prendi "$pw" /salute || fail "tesoro-web's /salute"
prendi "$pw" / >"$tmp/indice.html" || fail "tesoro-web's index"
expect_contains "$tmp/indice.html" "$uno"
expect_contains "$tmp/indice.html" "$due"
for m in "$uno" "$due"; do prendi "$pw" "/mondo/$m/stato.json" >/dev/null || fail "page of $m"; done
contato() {
    prendi "$pw" /metrics >"$tmp/metrics" &&
        grep -Eq "^tesoro_partite_vinte_total\{mondo=\"$uno\",modo=\"(tesoro|tempo)\"\} [1-9]" "$tmp/metrics"
}
aspetta 30 contato || { cat "$tmp/metrics" >&2; fail "tesoro-web's /metrics does not count the match"; }
expect_contains "$tmp/metrics" "tesoro_su{mondo=\"$due\"} 1"
if command -v promtool >/dev/null; then promtool check metrics <"$tmp/metrics" || fail "promtool"; fi

# The SSH door: a login opens on the list of the ConfigMap, and the world
# picked there answers with its own login prompt. Its empty password is the
# door's, as on a host; a command the client asks for runs the launcher all
# the same, which wants a terminal.
ssh_opzioni=(-p "$ps" -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
    -o ConnectTimeout=10 -o LogLevel=ERROR)
python3 "$(dirname "$0")/terminale.py" 90 --aspetta "scegli un mondo" --aspetta "$uno" --aspetta "$due" \
    --scrivi '\r' --aspetta "(mondo: " --scrivi a --aspetta "Nickname" \
    -- ssh -tt "${ssh_opzioni[@]}" gioca@127.0.0.1 || { podman logs "$porta-pod-0-porta" >&2 || true; fail "no world reached through the door"; }
timeout 60 ssh -T "${ssh_opzioni[@]}" gioca@127.0.0.1 id >"$tmp/comando.log" 2>&1 || true
expect_contains "$tmp/comando.log" "Per giocare serve un terminale"
! grep -q "uid=" "$tmp/comando.log" || fail "the door ran the client's command"
# The host key the door shows is the one made on its claim's volume, which
# outlives the pod.
chiave=$(ssh-keyscan -T 10 -t ed25519 -p "$ps" 127.0.0.1 2>/dev/null | awk '{ print $3 }')
[ -n "$chiave" ] || fail "no host key from the door"
[ "$(podman exec "$porta-pod-0-porta" cat /var/lib/tesoro-porta/ssh_host_ed25519_key.pub | awk '{ print $2 }')" = "$chiave" ] \
    || fail "the door's host key is not the one on its volume"
# What the pod's own sshd configuration applies to the account: the
# fragment's settings, as setup.sh checked them against Debian's at the build.
podman exec "$porta-pod-0-porta" /usr/sbin/sshd -T -f /etc/tesoro/sshd-porta.conf \
    -C user=gioca,host=localhost,addr=127.0.0.1 >"$tmp/sshd-T" || fail "sshd -T in the door's pod"
for atteso in "forcecommand /usr/local/lib/tesoro/tesoro-ssh" "disableforwarding yes" "permituserrc no" \
    "permitrootlogin no" "allowusers gioca" "pubkeyauthentication no"; do
    grep -qixF "$atteso" "$tmp/sshd-T" || fail "the door's sshd does not apply \"$atteso\""
done

# A world told to stop ends by itself (no player left, the match over or
# not begun) well within its grace period.
fermo=$SECONDS
podman stop -t 150 "mondo-$due-pod-0-server" >/dev/null 2>&1
echo "world stopped by its stop signal in $((SECONDS - fermo)) s"
[ "$(podman inspect "mondo-$due-pod-0-server" --format '{{.State.ExitCode}}')" = 0 ] || fail "the world did not end cleanly"
fermo=$SECONDS
podman stop -t 10 "$porta-pod-0-porta" >/dev/null 2>&1
echo "door stopped by its stop signal in $((SECONDS - fermo)) s"
[ "$(podman inspect "$porta-pod-0-porta" --format '{{.State.ExitCode}}')" = 0 ] || fail "the door did not end cleanly"

# Tear-down: nothing of the run is left, the volumes its containers had
# (the claims', the list's and those the image's VOLUME made) included.
volumi=$(for c in "${contenitori[@]}"; do podman inspect "$c" --format '{{range .Mounts}}{{.Name}} {{end}}'; done)
podman kube down "$tmp/prova.yaml" >/dev/null 2>&1
# The claims' volumes outlive the pods, as a cluster's would, and the
# list's volume with them: removed by name.
for v in "${volumi_nominati[@]}"; do podman volume rm -f "$v" >/dev/null; done
rm "$tmp/prova.yaml"
[ -z "$(podman pod ps -q --filter name="$id")" ] || fail "pods left behind"
[ -z "$(podman ps -aq --filter name="$id")" ] || fail "containers left behind"
[ -z "$(podman volume ls -q | grep -- "$id" || true)" ] || fail "volumes left behind"
for v in $volumi; do ! podman volume exists "$v" || fail "volume $v left behind"; done
echo "kube play: passed in $SECONDS s"
