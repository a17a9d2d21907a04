#!/usr/bin/env bash
# `make image`: the OCI image localhost/tesoro:latest from the programs of a
# build tree, with podman (or buildah where podman is missing).
#
# Usage: deploy/image.sh <build dir> [tag]
# IMAGE_BASE names the Debian bookworm base (default
# docker.io/library/debian:bookworm); IMAGE_BASE=locale makes and uses a
# base imported from a debootstrap root (deploy/base-locale.sh), for a host
# that reaches no image registry.
set -euo pipefail

qui=$(cd "$(dirname "$0")" && pwd)
build=${1:?uso: deploy/image.sh <build dir> [tag]}
tag=${2:-localhost/tesoro:latest}
base=${IMAGE_BASE:-docker.io/library/debian:bookworm}
[ "$base" = locale ] && base=$("$qui/base-locale.sh")

if command -v podman >/dev/null; then
    costruisci=(podman build --runtime runc)
elif command -v buildah >/dev/null; then
    costruisci=(buildah bud --runtime runc)
else
    echo "image: neither podman nor buildah (tools/setup/install-deps.sh ci)" >&2
    exit 1
fi

contesto=$(mktemp -d /tmp/tesoro-image.XXXXXX)
trap 'rm -rf "$contesto"' EXIT
DESTDIR="$contesto/radice" cmake --install "$build" --prefix /usr --strip >/dev/null
mkdir "$contesto/deploy"
cp "$qui/tesoro-sonda" "$qui/tesoro-porta" "$qui/sshd-porta.conf" "$contesto/deploy/"
"${costruisci[@]}" --ulimit nofile=1024:1024 --ulimit nproc=1024:1024 \
    --build-arg BASE="$base" -f "$qui/Containerfile" -t "$tag" "$contesto"
