#!/usr/bin/env python3
"""Bounded soak of the real server: protocol bots play match after match.

The server runs in a fresh temporary directory on a free port. Bots speak
the protocol over TCP: each follows the clue chain on the map that the
server dumps into log.txt, so every match ends with a victory. Throughout,
bots leave the game and come back, vanish with a reset, end their game with
a byte of no command, quit for good, and new bots join in their place.

At every match end, in the quiet of the end-of-match wait, the script
samples the server's resident memory, open descriptors and threads from
/proc. Descriptors and threads are compared net of the connections the bots
hold at that moment; they must stay flat from match to match, and so must
resident memory once the first matches have warmed it up.

    tests/soak/soak.py                       ten matches, build/bin/server
    tests/soak/soak.py --matches 30 --bots 12
    tests/soak/soak.py --valgrind            three matches under
                                             valgrind --leak-check=full

With --valgrind the server is interrupted after the last match; once every
bot has gone and the match clock has run out it ends by itself, and the
leak summary must show no definitely or indirectly lost block.

Every socket operation has a time-out and the whole run a deadline, so the
soak cannot hang; the server is ended by its pid.
"""

import argparse
import collections
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

RIGHE = COLONNE = 20
SEPARATORE = "-" * 21
INTESTAZIONE = "Nuova mappa generata in data "
VITTORIA = "ha vinto la partita!"


class ConnessionePersa(Exception):
    pass


def porta_libera():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ultima_mappa(log):
    """The cells of the last map dump in the log, or None."""
    inizio = log.rfind(INTESTAZIONE)
    if inizio < 0:
        return None
    righe, aperta = [], False
    for riga in log[inizio:].split("\n")[1:]:
        if not aperta:
            aperta = riga == SEPARATORE
        elif len(righe) < RIGHE and len(riga) == COLONNE + 2 and riga[0] == "|" and riga[-1] == "|":
            righe.append(riga[1:-1])
        if len(righe) == RIGHE:
            return righe
    return None


class Server:
    def __init__(self, binario, valgrind):
        self.dir = tempfile.mkdtemp(prefix="tesoro-soak.")
        self.porta = porta_libera()
        comando = [os.path.abspath(binario), str(self.porta)]
        if valgrind:
            self.rapporto_valgrind = os.path.join(self.dir, "valgrind.txt")
            comando = ["valgrind", "--leak-check=full", "--show-leak-kinds=definite,indirect",
                       "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=3",
                       "--log-file=" + self.rapporto_valgrind] + comando
        self.uscita = open(os.path.join(self.dir, "server.stdout"), "wb")
        self.proc = subprocess.Popen(comando, cwd=self.dir, stdout=self.uscita, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        fine = time.monotonic() + 60
        while "The server is up" not in self.log():
            if self.proc.poll() is not None or time.monotonic() > fine:
                raise RuntimeError("the server did not start")
            time.sleep(0.05)

    def log(self):
        try:
            with open(os.path.join(self.dir, "log.txt"), encoding="latin-1") as f:
                return f.read()
        except OSError:
            return ""

    def risorse(self):
        pid = self.proc.pid
        with open(f"/proc/{pid}/status") as f:
            stato = f.read()
        rss = int(re.search(r"VmRSS:\s+(\d+)", stato).group(1))
        thread = int(re.search(r"Threads:\s+(\d+)", stato).group(1))
        return rss, len(os.listdir(f"/proc/{pid}/fd")), thread

    def termina(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.uscita.close()

    def pulisci(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Connessioni:
    """How many connections the bots hold open right now."""

    def __init__(self):
        self.lock = threading.Lock()
        self.aperte = 0

    def cambia(self, delta):
        with self.lock:
            self.aperte += delta

    def quante(self):
        with self.lock:
            return self.aperte


class Bot(threading.Thread):
    def __init__(self, server, nick, seme, conteggio, fermati, statistiche):
        super().__init__(daemon=True)
        self.server, self.nick, self.pwd = server, nick, "pw-" + nick
        self.rng = random.Random(seme)
        self.conteggio, self.fermati, self.stat = conteggio, fermati, statistiche
        self.sock = None
        self.in_gioco = False
        self.errore = None

    # Connection and bytes.

    def collega(self):
        self.chiudi()
        self.sock = socket.create_connection(("127.0.0.1", self.server.porta), timeout=30)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.conteggio.cambia(+1)

    def chiudi(self, reset=False):
        if self.sock is None:
            return
        if reset:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()
        self.sock = None
        self.in_gioco = False
        self.conteggio.cambia(-1)

    def invia(self, dati):
        try:
            self.sock.sendall(dati)
        except OSError as e:
            raise ConnessionePersa(str(e))

    def ricevi(self, n):
        dati = b""
        while len(dati) < n:
            try:
                pezzo = self.sock.recv(n - len(dati))
            except OSError as e:
                raise ConnessionePersa(str(e))
            if not pezzo:
                raise ConnessionePersa("end of stream")
            dati += pezzo
        return dati

    # Protocol.

    def richiesta(self, codice):
        self.invia(codice + self.nick.encode() + b":" + self.pwd.encode() + b"\n")
        return self.ricevi(1)

    def accedi(self):
        for _ in range(200):
            risposta = self.richiesta(b"b")
            if risposta == b"y":
                r, c, codice = self.ricevi(3)
                if codice != ord("O"):
                    raise ConnessionePersa("bad spawn")
                self.r, self.c, self.presi, self.bloccate = r, c, 0, {}
                self.in_gioco = True
                return
            if risposta != b"g":  # "g": the handler of a broken connection has not finished yet
                raise ConnessionePersa("login refused: %r" % risposta)
            time.sleep(0.05)
        raise ConnessionePersa("nickname stays taken")

    def aspetta_prossima(self):
        self.in_gioco = False
        fine = time.monotonic() + 60
        while time.monotonic() < fine:
            if self.ricevi(1) == b"y":
                return
        raise ConnessionePersa("no next-match signal")

    # Play.

    def bersaglio(self, mappa):
        cifra = str(self.presi)
        for r in range(RIGHE):
            for c in range(COLONNE):
                if (self.presi < 4 and mappa[r][c] == cifra) or (self.presi == 4 and mappa[r][c] == "@"):
                    return r, c
        return None

    def calpestabile(self, cella):
        if cella == " ":
            return True
        if cella in "0123":
            return int(cella) > self.presi
        return cella == "@" and self.presi < 4

    def prossimo_passo(self, mappa):
        """The key of the first step of a shortest way to the target, by BFS."""
        meta = self.bersaglio(mappa)
        if meta is None:
            return self.rng.choice("wasd")
        adesso = time.monotonic()
        vietate = {p for p, t in self.bloccate.items() if t > adesso}
        partenza = (self.r, self.c)
        prima = {partenza: None}
        coda = collections.deque([partenza])
        while coda:
            r, c = coda.popleft()
            for tasto, dr, dc in (("w", -1, 0), ("s", 1, 0), ("a", 0, -1), ("d", 0, 1)):
                nr, nc = r + dr, c + dc
                if (nr, nc) == meta:
                    while prima[(r, c)] is not None:
                        (r, c), tasto = prima[(r, c)]
                    return tasto
                if not (0 <= nr < RIGHE and 0 <= nc < COLONNE) or (nr, nc) in prima or (nr, nc) in vietate:
                    continue
                if self.calpestabile(mappa[nr][nc]):
                    prima[(nr, nc)] = ((r, c), tasto)
                    coda.append((nr, nc))
        return self.rng.choice("wasd")

    def muovi(self, tasto, mappa):
        self.invia(bytes([ord(tasto), self.r, self.c]))
        primo = self.ricevi(1)
        self.stat["mosse"] += 1
        if primo in (b"v", b"f"):
            self.stat["vittorie" if primo == b"v" else "fini"] += 1
            self.aspetta_prossima()
            self.accedi()
            return
        r, c, codice = primo[0], *self.ricevi(2)
        dr, dc = {"w": (-1, 0), "s": (1, 0), "a": (0, -1), "d": (0, 1)}[tasto]
        if codice == ord(" "):
            self.r, self.c = r, c
        elif codice == ord("+"):
            testo = self.sock.recv(200)
            if not testo.endswith(b"\n"):
                raise ConnessionePersa("clue text cut")
            if mappa[self.r + dr][self.c + dc] == str(self.presi):
                self.presi += 1
        elif codice == ord("O"):
            self.bloccate[(self.r + dr, self.c + dc)] = time.monotonic() + 0.5

    def scompiglio(self):
        """Now and then the bot leaves, vanishes or breaks the game on purpose."""
        caso = self.rng.random()
        if caso < 0.003:  # leaves the game and comes back on a new connection
            self.invia(bytes([ord("c"), self.r, self.c]))
            self.stat["uscite"] += 1
            self.collega()
            self.accedi()
        elif caso < 0.006:  # killed: the connection is reset
            self.chiudi(reset=True)
            self.stat["reset"] += 1
            self.collega()
            self.accedi()
        elif caso < 0.007:  # a byte of no command, then the connection closes
            self.invia(b"x")
            self.chiudi()
            self.stat["comandi_ignoti"] += 1
            self.collega()
            self.accedi()
        elif caso < 0.0085:
            self.invia(b"i")
            self.sock.recv(5000)
        return caso > 0.9995  # quits for good

    def run(self):
        try:
            self.collega()
            if self.richiesta(b"a") != b"y":
                raise ConnessionePersa("registration refused")
            self.accedi()
            mappe_viste, mappa = -1, None
            while not self.fermati.is_set():
                generate = self.server.log().count(INTESTAZIONE)
                if generate != mappe_viste or mappa is None:
                    mappa, mappe_viste = ultima_mappa(self.server.log()), generate
                    if mappa is None:
                        time.sleep(0.05)
                        continue
                self.muovi(self.prossimo_passo(mappa), mappa)
                if self.scompiglio():
                    self.stat["abbandoni"] += 1
                    break
                time.sleep(0.002)
            if self.in_gioco:
                self.invia(bytes([ord("c"), self.r, self.c]))
            self.invia(b"c")
        except (ConnessionePersa, OSError) as e:
            if not self.fermati.is_set():
                self.errore = "%s: %s" % (self.nick, e)
        finally:
            self.chiudi()


def campiona(server, conteggio):
    """Resources net of the bots' connections, the smallest of a few samples."""
    migliore = None
    for _ in range(5):
        rss, fd, thread = server.risorse()
        aperte = conteggio.quante()
        campione = (rss, fd - aperte, thread - aperte, aperte)
        if migliore is None or campione[1:3] < migliore[1:3]:
            migliore = campione
        time.sleep(0.2)
    return migliore


def controlla_piatto(campioni, riscaldamento, tolleranza_kb):
    """Messages for every resource that does not stay flat."""
    errori = []
    dopo = campioni[riscaldamento:]
    if not dopo:
        return ["too few matches to judge"]
    for i, nome in ((1, "descriptors"), (2, "threads")):
        valori = [c[i] for c in dopo]
        if max(valori) - min(valori) > 2:
            errori.append("%s net of connections went from %d to %d" % (nome, min(valori), max(valori)))
    rss = [c[0] for c in dopo]
    if max(rss[-3:]) - rss[0] > tolleranza_kb:
        errori.append("resident memory grew from %d kB to %d kB" % (rss[0], max(rss[-3:])))
    return errori


def main():
    arg = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    arg.add_argument("--server", default="build/bin/server")
    arg.add_argument("--matches", type=int, default=None, help="matches to play (10, or 3 with --valgrind)")
    arg.add_argument("--bots", type=int, default=8)
    arg.add_argument("--deadline", type=int, default=900, help="seconds before the soak gives up")
    arg.add_argument("--valgrind", action="store_true")
    arg.add_argument("--rss-tolerance-kb", type=int, default=3072)
    a = arg.parse_args()
    partite = a.matches if a.matches is not None else (3 if a.valgrind else 10)
    scadenza = time.monotonic() + a.deadline

    server = Server(a.server, a.valgrind)
    conteggio, fermati = Connessioni(), threading.Event()
    statistiche = collections.Counter()
    bot, nati, errori = [], 0, []

    def nuovo_bot():
        nonlocal nati
        b = Bot(server, "bot%d" % nati, nati, conteggio, fermati, statistiche)
        nati += 1
        b.start()
        bot.append(b)

    try:
        for _ in range(a.bots):
            nuovo_bot()
        campioni, vinte = [], 0
        print("match  rss_kB  fds_net  threads_net  connections")
        while vinte < partite:
            if time.monotonic() > scadenza:
                errori.append("deadline reached after %d matches" % vinte)
                break
            if server.proc.poll() is not None:
                errori.append("the server ended with status %d" % server.proc.returncode)
                break
            for b in [b for b in bot if not b.is_alive()]:
                bot.remove(b)
                if b.errore:
                    errori.append(b.errore)
                nuovo_bot()  # someone new joins in the place of who quit
            adesso = server.log().count(VITTORIA)
            if adesso > vinte:
                vinte = adesso
                time.sleep(2)  # the match clock has stopped; everyone waits for the next match
                campione = campiona(server, conteggio)
                campioni.append(campione)
                print("%5d  %6d  %7d  %11d  %11d" % ((vinte,) + campione), flush=True)
            time.sleep(0.1)
        errori += controlla_piatto(campioni, 2, a.rss_tolerance_kb) if not errori else []
    finally:
        fermati.set()
        for b in bot:
            b.join(timeout=70)
    print("bot activity:", dict(statistiche))

    if a.valgrind and server.proc.poll() is None:
        # No new connection, every bot gone: the server ends once the clock has run out.
        os.kill(server.proc.pid, signal.SIGINT)
        try:
            server.proc.wait(timeout=max(10, min(200, scadenza - time.monotonic() + 200)))
        except subprocess.TimeoutExpired:
            errori.append("the interrupted server did not end")
        if server.proc.returncode not in (0, None):
            errori.append("valgrind reports errors or leaks (status %d)" % server.proc.returncode)
        with open(server.rapporto_valgrind) as f:
            rapporto = f.read()
        sommario = [r for r in rapporto.split("\n") if "lost:" in r or "ERROR SUMMARY" in r]
        print("\n".join(sommario))
        if re.search(r"(definitely|indirectly) lost: [1-9]", rapporto):
            errori.append("valgrind found leaks, see above")
    server.termina()
    if errori:
        print("SOAK FAILED:\n  " + "\n  ".join(errori))
        print("server directory kept:", server.dir)
        return 1
    server.pulisci()
    print("soak passed: %d matches" % partite)
    return 0


if __name__ == "__main__":
    sys.exit(main())
