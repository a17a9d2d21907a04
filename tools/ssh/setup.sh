#!/bin/sh
# Offers the game over SSH on this host: `ssh tesoro@host` runs the game
# against the server on 127.0.0.1, or opens on the list of the host's worlds
# (--mondi), and nothing else. Run as root; running it
# again with the same options changes no file and asks for no sshd reload.
#
# It installs the game program, the launcher and its configuration file (the
# port), installs the sshd fragment into /etc/ssh/sshd_config.d/, checks the
# whole sshd configuration with `sshd -t` and reads back what sshd will apply
# to the account with `sshd -T`; a fragment sshd refuses or would not apply is
# taken out again (the previous one put back) and nothing more is done. Then
# it creates the system account (its login shell is the launcher, its home is
# owned by root) and empties its password or sets the shared one.
#
# Usage: tools/ssh/setup.sh [options]
#   --port N            port of the game server on 127.0.0.1 (default 5000)
#   --mondi FILE        the world list (see tesoro-mondi(5)) the game opens on,
#                       instead of one port: each login picks a world there.
#                       The file is read at each login, so a world added to
#                       it is offered at once; it must be owned by root and
#                       writable by no one else
#   --program PATH      the game program to install (default build/bin/tesoro;
#                       from the Debian package, the installed /usr/games/tesoro)
#   --user NAME         the SSH account (default tesoro)
#   --shared-password   the account gets a password, read from standard input
#                       (one line), instead of an empty one
#   --real-address      the game tells the server each player's own address
#                       (a PROXY header); the server must trust its loopback:
#                       TESORO_PROXY_FIDATI=127.0.0.1,::1 (docs/ssh.md)
#   --prefix DIR        install every file under DIR instead of / (the account
#                       is still the system's); sshd -t then checks
#                       DIR/etc/ssh/sshd_config, or the fragment alone when
#                       there is none, with a throwaway host key
#   --dry-run           print what would be done and change nothing
#   --uninstall         remove the account and every installed file
set -eu
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH

here=$(cd "$(dirname "$0")" && pwd)
port=5000
port_given=no
mondi=
program="$here/../../build/bin/tesoro"
# Installed by the package as /usr/share/tesoro/ssh/setup.sh, beside no build.
[ -e "$program" ] || [ ! -x /usr/games/tesoro ] || program=/usr/games/tesoro
user=tesoro
shared=no
real_address=no
prefix=
dry=no
action=install

die() {
    printf 'setup: %s\n' "$1" >&2
    exit 1
}
say() { printf '%s\n' "$*"; }

while [ $# -gt 0 ]; do
    case "$1" in
        --port) [ $# -ge 2 ] || die "--port needs a value"; port=$2; port_given=yes; shift 2 ;;
        --mondi) [ $# -ge 2 ] || die "--mondi needs a value"; mondi=$2; shift 2 ;;
        --program) [ $# -ge 2 ] || die "--program needs a value"; program=$2; shift 2 ;;
        --user) [ $# -ge 2 ] || die "--user needs a value"; user=$2; shift 2 ;;
        --prefix) [ $# -ge 2 ] || die "--prefix needs a value"; prefix=$2; shift 2 ;;
        --shared-password) shared=yes; shift ;;
        --real-address) real_address=yes; shift ;;
        --dry-run) dry=yes; shift ;;
        --uninstall) action=uninstall; shift ;;
        -h|--help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown option: $1 (see --help)" ;;
    esac
done

# --- checks of the options --------------------------------------------------

case "$port" in ''|*[!0-9]*|0*|??????*) die "port must be a number from 1 to 65535" ;; esac
[ "$port" -le 65535 ] || die "port must be a number from 1 to 65535"
if [ -n "$mondi" ]; then
    [ "$port_given" = no ] || die "--port and --mondi are two ways of saying what the login plays: give one"
    case "$mondi" in
        /*) ;;
        *) die "the world list must be an absolute path" ;;
    esac
    case "$mondi" in *[!A-Za-z0-9._/-]*) die "the world list's path may hold only A-Z, a-z, 0-9, ., _, - and /" ;; esac
fi
case "$user" in
    [a-z_]*) ;;
    *) die "account name must start with a lower-case letter or _" ;;
esac
case "$user" in *[!a-z0-9_-]*) die "account name may hold only a-z, 0-9, _ and -" ;; esac
[ "${#user}" -le 31 ] || die "account name is longer than 31 characters"
prefix=${prefix%/}
case "$prefix" in
    '') ;;
    /*) case "$prefix" in *[!A-Za-z0-9._/-]*) die "prefix may hold only A-Z, a-z, 0-9, ., _, - and /" ;; esac ;;
    *) die "prefix must be an absolute path" ;;
esac

libdir="$prefix/usr/local/lib/tesoro"
launcher="$libdir/tesoro-ssh"
confdir="$prefix/etc/tesoro"
conf="$confdir/ssh.conf"
dropdir="$prefix/etc/ssh/sshd_config.d"
fragment="$dropdir/$user.conf"
home="$prefix/var/lib/$user"
installed_program="$libdir/$(basename "$program")"

if [ "$dry" = no ] && [ "$(id -u)" -ne 0 ]; then
    die "run as root (or with --dry-run to see what would be done)"
fi
command -v sshd >/dev/null 2>&1 || [ -x /usr/sbin/sshd ] || die "sshd not found: apt-get install openssh-server"

# --- actions, printed instead of done on a dry run ---------------------------

run() {
    if [ "$dry" = yes ]; then
        say "+ $*"
    else
        "$@"
    fi
}

# same DEST FILE MODE: DEST already holds what FILE holds, with MODE, owned
# by root.
same() {
    [ -f "$1" ] && [ ! -L "$1" ] && cmp -s "$1" "$2" &&
        [ "$(stat -c '%a %u %g' "$1")" = "$(printf '%o' "0$3") 0 0" ]
}

# write DEST MODE: the standard input becomes DEST (root-owned), replaced in
# one rename so sshd never reads half a file. A DEST that already holds it is
# left as it is; changed=yes says that DEST was (or would be) written.
write() {
    dest=$1 mode=$2
    new=$(mktemp)
    cat >"$new"
    if same "$dest" "$new" "$mode"; then
        rm -f "$new"
        changed=no
        [ "$dry" = no ] || say "  $dest is already up to date"
        return 0
    fi
    changed=yes
    if [ "$dry" = yes ]; then
        say "+ write $dest (mode $mode):"
        sed 's/^/    /' "$new"
        rm -f "$new"
        return 0
    fi
    tmp=$(mktemp "$dest.XXXXXX")
    cat "$new" >"$tmp"
    rm -f "$new"
    chmod "$mode" "$tmp"
    chown root:root "$tmp"
    mv -f "$tmp" "$dest"
}

# directory DIR...: each made, or given mode 0755 and root, where it is not so.
directories() {
    for d in "$@"; do
        [ -d "$d" ] && [ ! -L "$d" ] && [ "$(stat -c '%a %u %g' "$d")" = "755 0 0" ] ||
            run install -d -m 0755 -o root -g root "$d"
    done
}

account_shell() { getent passwd "$user" | cut -d: -f7; }

# The running sshd reads a changed fragment on a reload, and only the
# fragment is sshd's: when it is as it was, no reload is needed. With
# --prefix nothing of the system's is touched.
reload_sshd() {
    if [ "$1" = no ]; then
        say "the sshd configuration is unchanged: no reload needed"
        return 0
    fi
    if [ -n "$prefix" ]; then
        say "note: the fragment under $prefix changed: reload the sshd that reads it"
    elif command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet ssh 2>/dev/null; then
        run systemctl reload ssh
    else
        say "note: the fragment changed: reload sshd to apply it (without systemd: service ssh reload, or kill -HUP the pid in /run/sshd.pid)"
    fi
}

# --- uninstall -------------------------------------------------------------

if [ "$action" = uninstall ]; then
    if getent passwd "$user" >/dev/null; then
        [ "$(account_shell)" = "$launcher" ] || die "account $user exists but is not the game's (its shell is not $launcher): left alone"
        run userdel "$user"
    fi
    # The program installed is the one the configuration file names.
    if [ -f "$conf" ]; then
        named=$(sed -n 's/^program=//p' "$conf" | head -n 1)
        case "$named" in "$libdir"/*) installed_program=$named ;; esac
    fi
    had_fragment=no
    [ ! -e "$fragment" ] || had_fragment=yes
    run rm -f "$fragment" "$conf" "$launcher" "$installed_program"
    run rm -rf "$home"
    [ -d "$confdir" ] && run rmdir --ignore-fail-on-non-empty "$confdir"
    [ -d "$libdir" ] && run rmdir --ignore-fail-on-non-empty "$libdir"
    reload_sshd "$had_fragment"
    say "removed: $user and the game's SSH files"
    exit 0
fi

# --- install ---------------------------------------------------------------

if [ ! -f "$program" ] || [ ! -x "$program" ]; then
    die "no game program at $program (build it first, or give --program)"
fi
# The list is the host's: the account that plays reads it and nobody but root
# may change what it offers.
if [ -n "$mondi" ]; then
    [ -f "$mondi" ] && [ ! -L "$mondi" ] || die "no world list at $mondi (one '<name> <host> <port>' a line)"
    [ "$(stat -c '%u' "$mondi")" = 0 ] || die "the world list $mondi must be owned by root"
    case "$(stat -c '%A' "$mondi")" in
        ?????w????|????????w?) die "the world list $mondi must be writable by root alone" ;;
        -??????r??) ;;
        *) die "the world list $mondi must be readable by every user (mode 0644)" ;;
    esac
fi
case "$(basename "$program")" in
    tesoro-ssh) die "the game program may not be called tesoro-ssh (that is the launcher's name)" ;;
    *[!A-Za-z0-9._-]*) die "the game program's file name may hold only A-Z, a-z, 0-9, ., _ and -" ;;
esac
if [ ! -f "$here/tesoro.conf" ] || [ ! -f "$here/tesoro-ssh" ]; then
    die "tesoro.conf and tesoro-ssh must be beside this script"
fi

password=
if [ "$shared" = yes ]; then
    if [ "$dry" = yes ]; then
        password="dry run"
    else
        if [ -t 0 ]; then
            printf 'Shared password for %s: ' "$user" >&2
            trap 'stty echo' EXIT
            stty -echo
            IFS= read -r password || true
            stty echo
            trap - EXIT
            printf '\n' >&2
        else
            IFS= read -r password || true
        fi
        [ -n "$password" ] || die "the shared password is empty"
        case "$password" in *:*) die "the shared password may not hold ':'" ;; esac
    fi
fi

# An account of that name that the game did not make is never taken over.
if getent passwd "$user" >/dev/null; then
    [ "$(account_shell)" = "$launcher" ] ||
        die "account $user already exists and is not the game's (its shell is not $launcher); choose another with --user"
fi

directories "$libdir" "$confdir" "$dropdir" "$home"
if same "$installed_program" "$program" 0755; then
    [ "$dry" = no ] || say "  $installed_program is already up to date"
else
    run install -m 0755 -o root -g root "$program" "$installed_program"
fi
sed "s|^CONF=.*|CONF=$conf|" "$here/tesoro-ssh" | write "$launcher" 0755
{
    if [ -n "$mondi" ]; then
        printf 'program=%s\nmondi=%s\n' "$installed_program" "$mondi"
    else
        printf 'program=%s\nport=%s\n' "$installed_program" "$port"
    fi
    [ "$real_address" = no ] || printf 'indirizzo=si\n'
} | write "$conf" 0644

# The account, made or brought up to date only once sshd has accepted the
# fragment.
set_up_account() {
    if getent passwd "$user" >/dev/null; then
        [ "$(getent passwd "$user" | cut -d: -f6)" = "$home" ] || run usermod --home "$home" "$user"
    else
        run useradd --system --user-group --no-create-home --home-dir "$home" \
            --shell "$launcher" --comment "Caccia al tesoro over SSH" "$user"
    fi
    if [ "$shared" = yes ]; then
        if [ "$dry" = yes ]; then
            say "+ chpasswd ($user:<the shared password>)"
        elif ! password_is "$password"; then
            printf '%s:%s\n' "$user" "$password" | chpasswd
        fi
    elif ! password_is ""; then
        run passwd --quiet --delete "$user"
    fi
}

# password_is TEXT: the account's password is TEXT already (empty: no
# password). The hash is checked with the system's crypt, through perl, which
# reads the password from its standard input, never from its command line.
password_is() {
    entry=$(getent shadow "$user") || return 1
    hash=$(printf '%s\n' "$entry" | cut -d: -f2)
    if [ -z "$1" ]; then
        [ -z "$hash" ]
        return
    fi
    case "$hash" in '' | '!'* | '*'*) return 1 ;; esac
    command -v perl >/dev/null 2>&1 || return 1
    printf '%s\n' "$1" | HASH=$hash perl -e '$p = <STDIN>; chomp $p; exit(crypt($p, $ENV{HASH}) eq $ENV{HASH} ? 0 : 1)'
}

empty=yes
[ "$shared" = no ] || empty=no
previous=
if [ "$dry" = no ] && [ -f "$fragment" ]; then
    previous=$(mktemp)
    cp -p "$fragment" "$previous"
fi
# Through a file, not a pipe: write then runs in this shell and sets changed.
staged=$(mktemp)
sed -e "s|^Match User .*|Match User $user|" \
    -e "s|^\( *\)ForceCommand .*|\1ForceCommand $launcher|" \
    -e "s|^\( *\)PermitEmptyPasswords .*|\1PermitEmptyPasswords $empty|" \
    "$here/tesoro.conf" >"$staged"
write "$fragment" 0644 <"$staged"
rm -f "$staged"
fragment_changed=$changed
# Nothing to put back when the fragment was left as it was.
[ "$fragment_changed" = yes ] || { [ -z "$previous" ] || rm -f "$previous"; previous=keep; }

# Takes the new fragment out again (or puts the previous one back).
undo_fragment() {
    if [ "$previous" = keep ]; then
        :
    elif [ -n "$previous" ]; then
        mv -f "$previous" "$fragment"
    else
        rm -f "$fragment"
    fi
}

# The configuration sshd will read: the system's; with --prefix the prefix's
# own sshd_config if it has one, or else a minimal one that includes the
# fragment, both with a throwaway host key.
check_dir=
sshd_args=
if [ -n "$prefix" ] && [ "$dry" = no ]; then
    check_dir=$(mktemp -d)
    ssh-keygen -q -t ed25519 -N '' -f "$check_dir/host_key" >/dev/null
    check_config="$prefix/etc/ssh/sshd_config"
    if [ ! -f "$check_config" ]; then
        check_config="$check_dir/sshd_config"
        printf 'Include %s\nUsePAM yes\n' "$fragment" >"$check_config"
    fi
    sshd_args="-f $check_config -h $check_dir/host_key"
fi
sshd_bin=$(command -v sshd 2>/dev/null || echo /usr/sbin/sshd)
# sshd refuses to start (and to check) without its privilege separation
# directory, which the service manager makes only when it starts sshd.
[ -d /run/sshd ] || run install -d -m 0755 -o root -g root /run/sshd

if [ "$dry" = yes ]; then
    say "+ $sshd_bin -t"
    say "+ $sshd_bin -T -C user=$user,host=localhost,addr=127.0.0.1 (ForceCommand must be $launcher)"
    set_up_account
    reload_sshd "$fragment_changed"
    say "dry run: nothing was changed"
    exit 0
fi

fail_check() {
    undo_fragment
    [ -z "$check_dir" ] || rm -rf "$check_dir"
    if [ "$previous" = keep ]; then
        die "$1; the fragment, unchanged, was left as it was"
    fi
    die "$1; the fragment was taken out again"
}

# shellcheck disable=SC2086
if ! out=$("$sshd_bin" -t $sshd_args 2>&1); then
    printf '%s\n' "$out" >&2
    fail_check "sshd -t refused the configuration"
fi
# shellcheck disable=SC2086
effective=$("$sshd_bin" -T $sshd_args -C "user=$user,host=localhost,addr=127.0.0.1" 2>&1) ||
    fail_check "sshd -T failed: $effective"
expect_setting() {
    printf '%s\n' "$effective" | grep -qixF "$1" || fail_check "sshd would not apply \"$1\" to $user (another Match block or drop-in comes first?)"
}
expect_setting "forcecommand $launcher"
expect_setting "permittty yes"
expect_setting "disableforwarding yes"
expect_setting "permituserrc no"
expect_setting "permitemptypasswords $empty"
expect_setting "permituserenvironment no"
[ -z "$check_dir" ] || rm -rf "$check_dir"
[ -z "$previous" ] || rm -f "$previous"

set_up_account
reload_sshd "$fragment_changed"
plays="on 127.0.0.1:$port"
[ -z "$mondi" ] || plays="on the worlds of $mondi"
if [ "$shared" = yes ]; then
    say "ready: ssh -t $user@<this host> (shared password) plays $plays"
else
    say "ready: ssh -t $user@<this host> (no password) plays $plays"
fi
