"""A match played on the real server, watched again in a real headless
Chromium: the history links it to its replay page, whose script (our own,
under the page's security policy) plays the recording back without
reloading: back to the start, one event at a time by button and by key, the fog of the
player and of none, faster, to the outcome; the positions shown are the
recording's; the download is the recording. The standings lead to the
player's page, and its match to the same replay. A corrupt recording is
refused on the page with the reader's reason."""

import json
import os
import re
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ambiente  # noqa: E402
from ambiente import entro  # noqa: E402

ATTESA = 20


def stato(driver):
    return driver.execute_script("const s = document.getElementById('rivedi'); return s && s.dataset.stato;")


def evento(driver):
    return int(driver.execute_script("return document.getElementById('rivedi').dataset.evento || '-1';"))


def celle(driver):
    """The class of every cell of the replay's grid, row by row."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#griglia-rivista tbody tr'), "
        "tr => Array.from(tr.querySelectorAll('td'), td => td.className));")


class Rivedi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ambiente.Server()
        g = ambiente.Giocatore(cls.server)
        try:
            g.comando("entra vincente")
            assert g.comando("vinci " + cls.server.log, secondi=60) == ["v"]
        finally:
            g.chiudi()
        cls.web = ambiente.Web(cls.server)
        cls.driver = ambiente.browser()

    @classmethod
    def tearDownClass(cls):
        ambiente.chiudi_browser(cls.driver)
        cls.web.chiudi()
        cls.server.chiudi()

    def apri_dallo_storico(self):
        d = self.driver

        def link():
            d.get(self.web.url + "storico")
            righe = d.find_elements("css selector", "#storico tbody tr")
            for r in righe:
                if "vincente" in r.text and r.find_elements("link text", "rivedi"):
                    return r.find_element("link text", "rivedi")
            return None
        a = entro(ATTESA, link, passo=0.5)
        self.assertTrue(a, d.find_element("id", "storico").text)
        href = a.get_attribute("href")
        a.click()
        self.assertTrue(entro(ATTESA, lambda: stato(d) in ("in_corso", "pausa", "finita")), stato(d))
        return href

    def dati(self, href):
        with urllib.request.urlopen(href + ".json", timeout=10) as r:
            return json.loads(r.read().decode())

    def test_la_partita_si_rivede_dallo_storico_senza_ricaricare(self):
        d = self.driver
        href = self.apri_dallo_storico()
        p = self.dati(href)
        self.assertEqual(p["esito"]["vincitore"], "vincente")
        eventi = p["eventi"]
        self.assertGreater(len(eventi), 4)
        d.execute_script("window.segnoDellaPagina = 42;")

        # Wherever it has got to (it plays at once), back to the start.
        d.find_element("id", "inizio").click()
        self.assertTrue(entro(ATTESA, lambda: stato(d) == "pausa"))
        k = evento(d)
        self.assertEqual(k, 0)
        for _ in range(3):
            d.find_element("id", "passo").click()
        d.find_element("tag name", "body").send_keys("n")
        self.assertTrue(entro(ATTESA, lambda: evento(d) == min(k + 4, len(eventi))), (k, evento(d)))
        k = evento(d)
        ultimo = eventi[k - 1]
        self.assertIn("vincente, %d indizi, [%d][%d]" % (ultimo[4], ultimo[2], ultimo[3]),
                      d.find_element("id", "giocatori-rivisti").text)

        # The fog of the player: exactly the cells it has stood on are seen.
        visti = {(e[2], e[3]) for e in eventi[:k] if e[5] == "vincente"}
        d.find_element("css selector", "#nebbia option[value='vincente']").click()
        griglia = celle(d)
        aperte = {(r, c) for r in range(20) for c in range(20) if griglia[r][c] != "n"}
        self.assertEqual(aperte, visti)
        self.assertEqual(griglia[ultimo[2]][ultimo[3]], "g io")
        # No fog: the whole map as it was made.
        d.find_element("css selector", "#nebbia option[value='']").click()
        griglia = celle(d)
        ostacoli = sum(riga.count("#") for riga in p["mappa"])
        self.assertEqual(sum(riga.count("o") for riga in griglia), ostacoli)
        self.assertFalse(any("n" in riga for riga in griglia))

        for _ in range(5):
            d.find_element("id", "veloce").click()
        self.assertIn("16x", d.find_element("id", "stato-rivisto").text)
        d.find_element("id", "gioca").click()
        self.assertTrue(entro(120, lambda: stato(d) == "finita"), d.find_element("id", "stato-rivisto").text)
        self.assertEqual(d.find_element("id", "esito-rivisto").text, "vincente ha trovato il tesoro")
        self.assertEqual(evento(d), len(eventi))
        # One page all along, and nothing the policy refused.
        self.assertEqual(d.execute_script("return window.segnoDellaPagina;"), 42)
        errori = [r for r in d.get_log("browser") if r["level"] == "SEVERE"]
        self.assertEqual(errori, [])

        scarica = d.find_element("id", "scarica").get_attribute("href")
        with urllib.request.urlopen(scarica, timeout=10) as r:
            self.assertTrue(r.headers["Content-Disposition"].startswith("attachment; filename="))
            testo = r.read().decode()
        self.assertTrue(testo.startswith("tesoro-partita 1\n"))
        self.assertTrue(testo.endswith("\nfine\n"))

    def test_dalla_classifica_alla_pagina_del_giocatore_e_alla_sua_partita(self):
        d = self.driver
        d.get(self.web.url)
        link = entro(ATTESA, lambda: next(iter(d.find_elements("css selector", "#classifica a")), None))
        self.assertTrue(link, d.find_element("id", "classifica").text)
        self.assertEqual(link.text, "vincente")
        link.click()
        self.assertTrue(entro(ATTESA, lambda: d.find_elements("id", "nick")))
        self.assertEqual(d.find_element("id", "nick").text, "vincente")
        self.assertIn("Vittorie: 1 (tesoro 1, tempo scaduto 0)", d.find_element("id", "vittorie").text)
        self.assertRegex(d.find_element("id", "visto").text, r"Visto la prima volta: \d\d/\d\d/\d{4} \d\d:\d\d")
        righe = d.find_elements("css selector", "#partite-giocatore tbody tr")
        self.assertEqual(len(righe), 1)
        self.assertIn("vinta (tesoro)", righe[0].text)
        righe[0].find_element("link text", "rivedi").click()
        self.assertTrue(entro(ATTESA, lambda: stato(d) in ("in_corso", "pausa", "finita")), stato(d))

    def test_una_registrazione_corrotta_e_rifiutata_sulla_pagina(self):
        cartella = os.path.join(self.server.cartella, "partite")
        vera = sorted(n for n in os.listdir(cartella) if n.endswith(".partita"))[0]
        with open(os.path.join(cartella, vera), encoding="utf-8") as f:
            righe = f.read().split("\n")
        righe[23] = "12 salto 1 1 0 vincente"
        with open(os.path.join(cartella, "20200101-000000-000077.partita"), "w", encoding="utf-8") as f:
            f.write("\n".join(righe))
        d = self.driver
        # Listed once the directory is read again (every few seconds).
        self.assertTrue(entro(ATTESA, lambda: self.web.get("rivedi/20200101-000000-000077")[0] == 200, passo=0.5))
        d.get(self.web.url + "rivedi/20200101-000000-000077")
        self.assertTrue(entro(ATTESA, lambda: stato(d) == "errore"), stato(d))
        self.assertTrue(re.search(r"registrazione corrotta alla riga 24", d.find_element("id", "messaggio").text),
                        d.find_element("id", "messaggio").text)


if __name__ == "__main__":
    ambiente.esegui(sys.modules[__name__])
