#!/usr/bin/env python3
"""Opens N ssh sessions to the SSH door, one after another, each in a
pseudo-terminal of its own, and waits until each shows the game's menu.
Prints "pronte <n>" once they all are, then keeps them open until its
standard input ends, and closes them (SIGHUP to each ssh client, by pid).

    sessioni_ssh.py <n> <ssh argv...>
"""
import os
import pty
import select
import signal
import sys
import time

MENU = b"C) Exit"
ATTESA = 20.0  # seconds for one session to show its menu


def apri(argv):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(argv[0], argv)
    return pid, fd


def attendi_menu(fd):
    visto = b""
    fine = time.monotonic() + ATTESA
    while time.monotonic() < fine:
        pronti, _, _ = select.select([fd], [], [], 0.5)
        if not pronti:
            continue
        try:
            dati = os.read(fd, 65536)
        except OSError:
            return False
        if not dati:
            return False
        visto = (visto + dati)[-4096:]
        if MENU in visto:
            return True
    return False


def main():
    n = int(sys.argv[1])
    argv = sys.argv[2:]
    sessioni = []
    try:
        for i in range(n):
            pid, fd = apri(argv)
            sessioni.append((pid, fd))
            if not attendi_menu(fd):
                print("sessione %d: nessun menu" % i, flush=True)
                return 1
        print("pronte %d" % n, flush=True)
        # The terminals are drained while the measurement runs, so that no
        # session blocks on a full pseudo-terminal.
        fds = [fd for _, fd in sessioni]
        while True:
            pronti, _, _ = select.select(fds + [0], [], [], 1.0)
            if 0 in pronti and not os.read(0, 1):
                break
            for fd in pronti:
                if fd != 0:
                    try:
                        os.read(fd, 65536)
                    except OSError:
                        fds.remove(fd)
    finally:
        for pid, fd in sessioni:
            try:
                os.kill(pid, signal.SIGHUP)
            except ProcessLookupError:
                pass
        for pid, fd in sessioni:
            os.waitpid(pid, 0)
            os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
