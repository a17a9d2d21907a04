"""tesoro-web's history page and the live page's clock in a real headless
Chromium: on a 390-pixel phone the history fits the screen with its title on
one line, its dates read as dates, a treasure winner holds four clues, and a
match has one number on both pages; past the clock's end the live page says
that the match ends at the next move, as the script rewrites it."""

import os
import re
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ambiente  # noqa: E402
from ambiente import entro  # noqa: E402

ATTESA = 15
LARGHEZZA_TELEFONO = 390

# Matches of an earlier run of the server, with a long nickname.
LOG_INIZIALE = (
    "The server is up on 5000 port Date: 1/12/2026 Ora :(9:59:0)\n"
    "Nuova mappa generata in data 1/12/2026 Ora :(10:0:0)\n"
    "L'utente giocatore-dal-nome-davvero-molto-lungo ha vinto la partita!\n"
    "Nuova mappa generata in data 1/12/2026 Ora :(10:3:0)\n"
    "Tempo scaduto in data : 1/12/2026 Ora :(10:5:0), l'utente bob ha vinto la partita con 2 indizi!\n"
)


def telefono(driver):
    """The page as a phone 390 pixels wide shows it."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": LARGHEZZA_TELEFONO, "height": 844, "deviceScaleFactor": 3, "mobile": True})


def righe_storico(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#storico tbody tr'), "
        "tr => Array.from(tr.querySelectorAll('td'), td => td.textContent));")


class StoricoSulTelefono(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cartella = ambiente.tempfile.mkdtemp(prefix="tesoro-web-test.")
        with open(os.path.join(cartella, "log.txt"), "w", encoding="utf-8") as f:
            f.write(LOG_INIZIALE)
        cls.server = ambiente.Server(cartella)
        cls.web = ambiente.Web(cls.server)
        cls.driver = ambiente.browser()
        telefono(cls.driver)

    @classmethod
    def tearDownClass(cls):
        ambiente.chiudi_browser(cls.driver)
        cls.web.chiudi()
        cls.server.chiudi()

    def test_lo_storico_entra_nel_telefono_con_date_indizi_e_il_numero_della_pagina_dal_vivo(self):
        g = ambiente.Giocatore(self.server)
        try:
            g.comando("entra vincente")
            self.assertEqual(g.comando("vinci " + self.server.log, secondi=60), ["v"])
        finally:
            g.chiudi()
        # The live page numbers the match from the server's start.
        self.driver.get(self.web.url)
        esito = entro(ATTESA, lambda: re.search(r"Partita (\d+): vincente ha trovato il tesoro",
                                                self.driver.find_element("id", "esiti").text))
        self.assertTrue(esito, self.driver.find_element("id", "esiti").text)
        numero = esito.group(1)

        self.driver.get(self.web.url + "storico")
        self.assertTrue(entro(ATTESA, lambda: self.driver.get(self.web.url + "storico") or
                              any(r[2] == "vincente" for r in righe_storico(self.driver))),
                        righe_storico(self.driver))
        righe = righe_storico(self.driver)
        self.assertEqual(len(righe), 3, righe)
        # Newest first: the same number as the live page, a date, four clues.
        self.assertEqual(righe[0][0], numero, righe)
        # The match just played has its recording: a replay and a download.
        self.assertEqual(righe[0][2:], ["vincente", "tesoro", "4", "rivedi scarica"], righe)
        self.assertRegex(righe[0][1], r"^\d\d/\d\d/\d{4} \d\d:\d\d$")
        # A match is dated by its map, as the log tells when it began.
        # The earlier run's matches were never recorded here.
        self.assertEqual(righe[1], ["2", "01/12/2026 10:03", "bob", "tempo scaduto", "2", "-"])
        self.assertEqual(righe[2], ["1", "01/12/2026 10:00", "giocatore-dal-nome-davvero-molto-lungo", "tesoro", "4",
                                    "-"])
        self.assertNotIn("Ora :(", self.driver.find_element("tag name", "body").text)

        # The page fits the phone: nothing wider than the screen, the title on one line.
        misure = self.driver.execute_script(
            "const h1 = document.querySelector('header h1');"
            "const alto = parseFloat(getComputedStyle(h1).lineHeight) || h1.getBoundingClientRect().height;"
            "return {pagina: document.documentElement.scrollWidth, finestra: window.innerWidth,"
            " tabella: document.querySelector('#storico').getBoundingClientRect().right,"
            " grafici: Math.max(...Array.from(document.querySelectorAll('.grafici figure'),"
            "   f => f.getBoundingClientRect().right)),"
            " titolo: h1.getBoundingClientRect().height, riga: alto};")
        self.assertEqual(misure["finestra"], LARGHEZZA_TELEFONO, misure)
        self.assertLessEqual(misure["pagina"], LARGHEZZA_TELEFONO, misure)
        self.assertLessEqual(misure["tabella"], LARGHEZZA_TELEFONO, misure)
        self.assertLessEqual(misure["grafici"], LARGHEZZA_TELEFONO, misure)
        self.assertLess(misure["titolo"], 1.5 * misure["riga"], misure)
        errori = [v for v in self.driver.get_log("browser") if v.get("level") == "SEVERE"]
        self.assertEqual(errori, [])


class FeedFinto:
    """A stand-in for the game server's feed: a header, then a frame of the
    running match every 0.2 s, its clock going from 118 to 125 seconds."""

    def __init__(self):
        self.ascolto = socket.socket()
        self.ascolto.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.ascolto.bind(("127.0.0.1", 0))
        self.ascolto.listen(8)
        self.porta = self.ascolto.getsockname()[1]
        self.log = ""
        self.fermo = threading.Event()
        self.filo = threading.Thread(target=self.servi, daemon=True)
        self.filo.start()

    def servi(self):
        self.ascolto.settimeout(0.2)
        while not self.fermo.is_set():
            try:
                conn, _ = self.ascolto.accept()
            except OSError:
                continue
            threading.Thread(target=self.manda, args=(conn,), daemon=True).start()

    def manda(self, conn):
        with conn:
            try:
                conn.settimeout(5)
                conn.recv(1)
                conn.sendall(b"tesoro-feed 1\n")
                secondi = 118
                while not self.fermo.is_set():
                    frame = "partita 7 %d in_corso\ngiocatori 0\nclassifica 0 0\nfine\n" % min(secondi, 125)
                    conn.sendall(frame.encode())
                    secondi += 1
                    time.sleep(0.2)
            except OSError:
                pass

    def chiudi(self):
        self.fermo.set()
        self.filo.join(timeout=5)
        self.ascolto.close()


class OrologioScaduto(unittest.TestCase):
    def setUp(self):
        self.feed = FeedFinto()
        self.web = ambiente.Web(self.feed)
        self.driver = ambiente.browser()

    def tearDown(self):
        ambiente.chiudi_browser(self.driver)
        self.web.chiudi()
        self.feed.chiudi()

    def test_dopo_lo_scadere_la_pagina_dice_che_la_partita_finisce_alla_prossima_mossa(self):
        self.driver.get(self.web.url)
        atteso = "Partita 7. Tempo scaduto: la partita finisce alla prossima mossa"
        self.assertTrue(entro(ATTESA, lambda: self.driver.find_element("id", "stato").text == atteso),
                        self.driver.find_element("id", "stato").text)
        # Written by the page's script, which has taken frames since the load.
        self.assertTrue(self.driver.execute_script("return document.body.dataset.versione"))
        self.assertNotIn("0:00 alla fine", self.driver.find_element("tag name", "body").text)


if __name__ == "__main__":
    ambiente.esegui(sys.modules[__name__])
