"""tesoro-web's live page in a real headless Chromium, against the real game
server, the bots, a test player and tesoro-web: a login shows (how soon is
printed; the speed goal is measured by bench/web.sh), a move without a
reload, a hostile nickname is text and runs nothing, the winner of a
finished match is named and the standings are classifica's, the page reads
without JavaScript, /salute follows the server, and the browser logs no
console error."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ambiente  # noqa: E402
from ambiente import entro  # noqa: E402

NICK_OSTILE = "<img src=x onerror=window.violato=1>"

# Every state line the live page can show while a match runs or ends.
STATO_DELLA_PARTITA = (r"^Partita \d+( in corso: \d+:\d\d trascorsi, \d+:\d\d alla fine"
                       r"| finita: la prossima mappa sta per arrivare"
                       r"|\. Tempo scaduto: la partita finisce alla prossima mossa)$")

# The longest wait for what the page should show. Each wait ends as soon as
# it shows: the deadline only stops a test that would hang, and how soon the
# page follows the game is a speed goal, measured by bench/web.sh, not here.
ATTESA = 15

# Victories already in the log when the server starts: the standings are
# rebuilt from it.
LOG_INIZIALE = (
    "Nuova mappa generata in data 1/12/2026 Ora :(10:0:0)\n"
    "L'utente alice ha vinto la partita!\n"
    "Nuova mappa generata in data 1/12/2026 Ora :(10:3:0)\n"
    "Tempo scaduto in data : 1/12/2026 Ora :(10:5:0), l'utente bob ha vinto la partita con 2 indizi!\n"
    "Nuova mappa generata in data 2/12/2026 Ora :(10:6:0)\n"
    "L'utente alice ha vinto la partita!\n"
)


def classifica_di(log):
    """The leaderboard of classifica on log, as a set of rows (position,
    nick, victories, treasure, time-out): players with as many victories
    share a position, and their order among themselves means nothing."""
    uscita = subprocess.run([os.path.join(ambiente.BIN, "classifica"), log], capture_output=True,
                            text=True, timeout=30, check=True).stdout
    righe = []
    for riga in uscita.split("Classifica", 1)[1].splitlines():
        m = re.match(r"\s*(\d+)\s+(.+?)\s+(\d+)\s+[\d,]+%\s+(\d+)\s+(\d+)\s*$", riga)
        if m:
            righe.append((int(m.group(1)), m.group(2), int(m.group(3)), int(m.group(4)), int(m.group(5))))
    return set(righe)


def classifica_della_pagina(driver):
    """The standings as the page shows them, read in one go (the page's
    script may rewrite the table between two looks)."""
    celle = driver.execute_script(
        "return Array.from(document.querySelectorAll('#classifica tbody tr'), "
        "tr => Array.from(tr.querySelectorAll('td'), td => td.textContent));")
    return set((int(c[0]), c[1], int(c[2]), int(c[3]), int(c[4])) for c in celle)


def testo_di(driver, selettore):
    from selenium.webdriver.common.by import By
    try:
        return driver.find_element(By.CSS_SELECTOR, selettore).text
    except Exception:  # the page is being rewritten or reloaded
        return ""


class ConUnMondo(unittest.TestCase):
    """One world for the class: a server started on a log with victories,
    two bots, tesoro-web, and a browser with JavaScript."""

    @classmethod
    def setUpClass(cls):
        cartella = ambiente.tempfile.mkdtemp(prefix="tesoro-web-test.")
        with open(os.path.join(cartella, "log.txt"), "w", encoding="utf-8") as f:
            f.write(LOG_INIZIALE)
        cls.server = ambiente.Server(cartella)
        cls.web = ambiente.Web(cls.server)
        cls.bot = ambiente.Bot(cls.server, 2)
        cls.driver = ambiente.browser()

    @classmethod
    def tearDownClass(cls):
        ambiente.chiudi_browser(cls.driver)
        cls.bot.chiudi()
        cls.web.chiudi()
        cls.server.chiudi()

    def setUp(self):
        self.giocatori = []

    def tearDown(self):
        for g in self.giocatori:
            g.chiudi()
        errori = [v for v in self.driver.get_log("browser") if v.get("level") == "SEVERE"]
        self.assertEqual(errori, [], "the browser logged console errors")

    def giocatore(self, nick):
        g = ambiente.Giocatore(self.server)
        self.giocatori.append(g)
        r, c = g.comando("entra " + nick)
        return g, int(r), int(c)

    def apri(self):
        self.driver.get(self.web.url)
        self.assertTrue(entro(ATTESA, lambda: self.driver.execute_script("return document.body.dataset.versione")),
                        "the page's script never updated the page")

    def test_un_giocatore_appare_e_una_mossa_senza_ricaricare(self):
        self.apri()
        self.driver.execute_script("window.segnoDellaPagina = 42;")
        inizio = time.monotonic()
        g, r, c = self.giocatore("ospite")
        atteso = "ospite, 0 indizi, [%d][%d]" % (r, c)
        self.assertTrue(entro(ATTESA, lambda: atteso in testo_di(self.driver, "#giocatori")),
                        testo_di(self.driver, "#giocatori"))
        print("a login showed on the page %.2f s after it began (goal 2 s)" % (time.monotonic() - inizio),
              file=sys.stderr)
        r2, c2 = (int(x) for x in g.comando("passo"))
        mossa = "ospite, 0 indizi, [%d][%d]" % (r2, c2)
        self.assertTrue(entro(ATTESA, lambda: mossa in testo_di(self.driver, "#giocatori")),
                        testo_di(self.driver, "#giocatori"))
        # The state line, rewritten by the script as the clock runs, in the
        # words the server's page uses.
        primo = testo_di(self.driver, "#stato")
        self.assertTrue(entro(ATTESA, lambda: testo_di(self.driver, "#stato") not in ("", primo)), primo)
        self.assertRegex(testo_di(self.driver, "#stato"), STATO_DELLA_PARTITA)
        self.assertEqual(self.driver.execute_script("return window.segnoDellaPagina"), 42,
                         "the page was reloaded")
        # The player's letter stands on its cell of the grid.
        cella = self.driver.execute_script(
            "return document.querySelectorAll('#griglia tbody tr')[arguments[0]]"
            ".querySelectorAll('td')[arguments[1]].title", r2, c2)
        self.assertEqual(cella, "ospite")
        # TESORO_SCREENSHOT=path keeps a picture of the live page (docs/ holds one).
        schermata = os.environ.get("TESORO_SCREENSHOT")
        if schermata:
            entro(10, lambda: len(self.driver.execute_script("return document.querySelectorAll('#giocatori li')")) >= 3)
            self.driver.save_screenshot(schermata)

    def test_un_nickname_ostile_resta_testo_e_non_esegue_nulla(self):
        from selenium.webdriver.common.by import By
        self.apri()
        _, r, c = self.giocatore(NICK_OSTILE)
        atteso = "%s, 0 indizi, [%d][%d]" % (NICK_OSTILE, r, c)
        self.assertTrue(entro(ATTESA, lambda: atteso in testo_di(self.driver, "#giocatori")))
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "main img"), [])
        self.assertIsNone(self.driver.execute_script("return window.violato"))
        # Loaded afresh, the server-rendered page shows it as text too.
        self.driver.get(self.web.url)
        self.assertIn(atteso, testo_di(self.driver, "#giocatori"))
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "main img"), [])
        self.assertIsNone(self.driver.execute_script("return window.violato"))

    def test_senza_javascript_la_pagina_mostra_la_partita_come_al_caricamento(self):
        g, r, c = self.giocatore("statico")
        self.assertTrue(entro(ATTESA, lambda: "statico" in self.web.get("/stato.json")[1]))
        senza = ambiente.browser(javascript=False)
        try:
            senza.get(self.web.url)
            atteso = "statico, 0 indizi, [%d][%d]" % (r, c)
            self.assertIn(atteso, testo_di(senza, "#giocatori"))
            self.assertIn("Partita", testo_di(senza, "#stato"))
            self.assertTrue(testo_di(senza, "#classifica"))
            self.assertIsNone(senza.execute_script("return document.body.dataset.versione"))
            r2, c2 = (int(x) for x in g.comando("passo"))
            mossa = '"riga":%d,"colonna":%d,"indizi":0,"assente":-1}' % (r2, c2)
            self.assertTrue(entro(ATTESA, lambda: mossa in self.web.get("/stato.json")[1]))
            # Nothing rewrites it: it is the match as it was at load.
            self.assertIn(atteso, testo_di(senza, "#giocatori"))
        finally:
            ambiente.chiudi_browser(senza)

    def test_il_vincitore_e_nominato_e_la_classifica_e_quella_di_classifica(self):
        self.apri()
        self.assertEqual(classifica_della_pagina(self.driver), classifica_di(self.server.log))
        g, _, _ = self.giocatore("vincente")
        self.assertEqual(g.comando("vinci " + self.server.log, secondi=60), ["v"])
        self.assertTrue(entro(ATTESA, lambda: "vincente ha trovato il tesoro" in testo_di(self.driver, "#esiti")),
                        testo_di(self.driver, "#esiti"))
        self.assertTrue(entro(ATTESA, lambda: "vincente" in testo_di(self.driver, "#classifica")))
        self.assertEqual(classifica_della_pagina(self.driver), classifica_di(self.server.log))
        # Until the next map, the page shows the whole map of the match that ended.
        self.assertTrue(entro(ATTESA, lambda: self.driver.execute_script(
            "return document.querySelectorAll('#griglia td.t').length") == 1))


class SaluteDelServer(unittest.TestCase):
    """/salute and the page while the game server goes away and comes back."""

    def setUp(self):
        self.server = ambiente.Server()
        self.web = ambiente.Web(self.server)
        self.driver = ambiente.browser()

    def tearDown(self):
        ambiente.chiudi_browser(self.driver)
        self.web.chiudi()
        self.server.chiudi()

    def test_salute_503_a_server_fermo_e_200_quando_torna(self):
        from selenium.webdriver.common.by import By
        self.assertTrue(entro(ATTESA, lambda: self.web.get("/salute")[0] == 200))
        self.driver.get(self.web.url)
        avviso = self.driver.find_element(By.ID, "avviso")
        self.assertFalse(avviso.is_displayed())
        self.server.ferma()
        self.assertTrue(entro(ATTESA, lambda: self.web.get("/salute")[0] == 503))
        self.assertEqual(self.web.get("/salute")[1], "server non raggiungibile\n")
        self.assertTrue(entro(ATTESA, avviso.is_displayed))
        self.assertEqual(avviso.text, "server non raggiungibile")
        self.server.avvia()
        self.assertTrue(entro(ATTESA, lambda: self.web.get("/salute")[0] == 200))
        self.assertTrue(entro(ATTESA, lambda: not avviso.is_displayed()))
        errori = [v for v in self.driver.get_log("browser") if v.get("level") == "SEVERE"]
        self.assertEqual(errori, [])


if __name__ == "__main__":
    ambiente.esegui(sys.modules[__name__])
