#!/usr/bin/env bash
# Makes a Debian bookworm base image for `make image` where no image registry
# can be reached: a debootstrap minbase root with the run-time libraries of
# the programs, imported with `podman import`. The image is tagged with a
# digest of this script, so a changed script makes a new one and an
# unchanged one is reused (debootstrap takes minutes).
#
# Usage: deploy/base-locale.sh      prints the image's name on standard output
# DEB_MIRROR chooses the Debian registry (default: deb.debian.org).
set -euo pipefail

qui=$(cd "$(dirname "$0")" && pwd)
versione=$(sha256sum "$qui/base-locale.sh" | cut -c1-12)
nome="localhost/tesoro-base:bookworm-$versione"
if podman image exists "$nome"; then
    echo "$nome"
    exit 0
fi
[ "$(id -u)" -eq 0 ] || { echo "base-locale: debootstrap needs root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "base-locale: no debootstrap (tools/setup/install-deps.sh ci)" >&2; exit 1; }

mirror=${DEB_MIRROR:-http://deb.debian.org/debian}
tmp=$(mktemp -d /tmp/tesoro-base.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
# The libraries the programs link against, and what the probes and the SSH
# door use; the package lists and caches are dropped to keep the image small.
pacchetti=libcrypt1,libncursesw6,libmicrohttpd12,ncurses-bin,openssh-server
timeout 900 debootstrap --variant=minbase --include="$pacchetti" bookworm "$tmp/radice" "$mirror" \
    >"$tmp/debootstrap.log" 2>&1 || { tail -20 "$tmp/debootstrap.log" >&2; exit 1; }
rm -rf "$tmp/radice/var/cache/apt/"*.bin "$tmp/radice/var/cache/apt/archives/"*.deb "$tmp/radice/var/lib/apt/lists/"*
tar -C "$tmp/radice" -c . | podman import --change 'CMD ["/bin/bash"]' - "$nome" >/dev/null
# Bases of older versions of this script are left alone: another build may
# be using one (podman rmi removes them).
echo "$nome"
