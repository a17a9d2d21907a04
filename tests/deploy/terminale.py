#!/usr/bin/env python3
"""Drives a program in a pseudo-terminal, for the container tests.

terminale.py SECONDS [--aspetta TEXT | --scrivi KEYS]... -- PROGRAM [ARGS...]

Runs PROGRAM in a pseudo-terminal of 40x120 with TERM=xterm, then does the
steps in order: --aspetta waits until TEXT has appeared in what the program
wrote since the previous wait (terminal control sequences taken out), --scrivi
types KEYS (\\r for Enter). The whole run has a deadline of SECONDS. The
program is ended by its pid at the end. Exit 0 when every step was done; 1,
with the screen's text on standard error, when a text did not appear.
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time

CONTROLLI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78M]|[\x00-\x08\x0e-\x1f]")


def leggi_argomenti(argv):
    scadenza = float(argv[1])
    passi = []
    i = 2
    while i < len(argv) and argv[i] != "--":
        if argv[i] not in ("--aspetta", "--scrivi") or i + 1 >= len(argv):
            sys.exit("uso: terminale.py SECONDI [--aspetta TESTO | --scrivi TASTI]... -- PROGRAMMA [ARG...]")
        passi.append((argv[i], argv[i + 1].replace("\\r", "\r")))
        i += 2
    return scadenza, passi, argv[i + 1:]


def main():
    scadenza, passi, programma = leggi_argomenti(sys.argv)
    if not programma:
        sys.exit("terminale.py: nessun programma")
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execvp(programma[0], programma)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
    fine = time.monotonic() + scadenza
    visto = b""
    desde = 0  # where in the text the next wait starts looking
    esito = 0
    try:
        for tipo, testo in passi:
            if tipo == "--scrivi":
                os.write(fd, testo.encode())
                continue
            cercato = testo.encode()
            while CONTROLLI.sub(b"", visto).replace(b"\r", b"").find(cercato, desde) < 0:
                resta = fine - time.monotonic()
                pronti = select.select([fd], [], [], max(resta, 0))[0] if resta > 0 else []
                dati = b""
                if pronti:
                    try:
                        dati = os.read(fd, 65536)
                    except OSError:
                        dati = b""
                if not dati:
                    sys.stderr.write("terminale.py: %r did not appear; the program wrote:\n%s\n"
                                     % (testo, CONTROLLI.sub(b" ", visto).decode("utf-8", "replace")[-3000:]))
                    esito = 1
                    return esito
                visto += dati
            testo_visto = CONTROLLI.sub(b"", visto).replace(b"\r", b"")
            desde = testo_visto.find(cercato, desde) + len(cercato)
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
    return esito


if __name__ == "__main__":
    sys.exit(main())
