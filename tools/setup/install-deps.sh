#!/usr/bin/env bash
# Installs the Debian packages a profile needs and the machine lacks.
#
# Usage: tools/setup/install-deps.sh [--dry-run] <play|test|deb|ci>
#
# The packages, what each is for and how its presence is probed are listed in
# packages.txt beside this script; test includes play, deb (make deb)
# includes play, and ci includes all of them. Runs apt-get as root, or through sudo for
# anyone else; when neither is possible it names the missing packages and
# ends with status 1. --dry-run prints what it would install, and how,
# without changing anything.
#
# DEPS_PRETEND_MISSING="pkg ..." (or "all") treats those packages as absent,
# to preview a fresh machine's set-up on one that has them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
liste="$here/packages.txt"

uso() {
    echo "usage: $0 [--dry-run] <play|test|deb|ci>" >&2
    exit 2
}

prova=0
profilo=""
for a in "$@"; do
    case "$a" in
        --dry-run) prova=1 ;;
        play | test | deb | ci) [ -z "$profilo" ] || uso; profilo=$a ;;
        *) uso ;;
    esac
done
[ -n "$profilo" ] || uso

# The profiles a profile includes, itself last.
case "$profilo" in
    play) inclusi="play" ;;
    test) inclusi="play test" ;;
    deb) inclusi="play deb" ;;
    ci) inclusi="play test deb ci" ;;
esac

finto_assente() {
    local p=$1
    [ "${DEPS_PRETEND_MISSING:-}" = all ] && return 0
    case " ${DEPS_PRETEND_MISSING:-} " in *" $p "*) return 0 ;; esac
    return 1
}

presente() {
    local pacchetto=$1 sonda=$2
    finto_assente "$pacchetto" && return 1
    case "$sonda" in
        cmd:*) command -v "${sonda#cmd:}" >/dev/null 2>&1 ;;
        file:*) [ -e "${sonda#file:}" ] ;;
        glob:*) compgen -G "${sonda#glob:}" >/dev/null ;;
        dpkg) dpkg-query -W -f='${Status}' "$pacchetto" 2>/dev/null | grep -q 'install ok installed' ;;
        *) echo "install-deps: $liste: unknown probe '$sonda' for $pacchetto" >&2; exit 2 ;;
    esac
}

mancanti=()
motivi=()
while read -r prof pacchetto sonda motivo; do
    case "$prof" in '' | '#'*) continue ;; esac
    case " $inclusi " in *" $prof "*) ;; *) continue ;; esac
    if ! presente "$pacchetto" "$sonda"; then
        mancanti+=("$pacchetto")
        motivi+=("$motivo")
    fi
done <"$liste"

if [ ${#mancanti[@]} -eq 0 ]; then
    [ "$prova" -eq 0 ] || echo "install-deps: profile $profilo: nothing to install"
    exit 0
fi

echo "install-deps: profile $profilo needs:"
for i in "${!mancanti[@]}"; do
    printf '  %-18s %s\n' "${mancanti[$i]}" "${motivi[$i]}"
done

# How apt-get can be run here: directly as root, through sudo otherwise.
if [ "$(id -u)" -eq 0 ]; then
    come=()
elif command -v sudo >/dev/null 2>&1; then
    come=(sudo)
else
    come=(none)
fi
if [ "${come[*]}" = none ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps: cannot install them here (not root, no sudo, or no apt-get)." >&2
    echo "install-deps: as root, run: apt-get install ${mancanti[*]}" >&2
    exit 1
fi

aggiorna=("${come[@]}" apt-get update)
installa=("${come[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${mancanti[@]}")
if [ "$prova" -eq 1 ]; then
    echo "install-deps: would run: ${aggiorna[*]}"
    echo "install-deps: would run: ${installa[*]}"
    exit 0
fi

if ! "${aggiorna[@]}" || ! "${installa[@]}"; then
    echo "install-deps: installing failed; the packages needed are: ${mancanti[*]}" >&2
    exit 1
fi
