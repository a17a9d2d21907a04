"""The index of many worlds (tesoro-web --mondi) in a real headless Chromium,
against two real game servers and a world that is down: every world on its
line, a login in one world shown on the index without a reload, a world that
stops shown as down while the others stay, each world's link leading to its
own live page, and no console error."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ambiente  # noqa: E402
from ambiente import entro  # noqa: E402

ATTESA = 15


def righe_indice(driver):
    """Each world's line of the index as {name: (state, players, winner)},
    read in one go (the script may rewrite the table between two looks)."""
    celle = driver.execute_script(
        "return Array.from(document.querySelectorAll('#mondi tbody tr'), "
        "tr => [tr.dataset.mondo, tr.className].concat(Array.from(tr.querySelectorAll('td'), td => td.textContent)));")
    return {c[0]: {"giu": c[1] == "giu", "stato": c[3], "giocatori": c[4], "vincitore": c[5]} for c in celle}


class IndiceDeiMondi(unittest.TestCase):

    def setUp(self):
        self.alfa = ambiente.Server()
        self.gamma = ambiente.Server()
        self.cartella = ambiente.tempfile.mkdtemp(prefix="tesoro-web-mondi.")
        self.elenco = os.path.join(self.cartella, "mondi")
        with open(self.elenco, "w", encoding="utf-8") as f:
            f.write("alfa 127.0.0.1 %d\nbeta 127.0.0.1 %d\ngamma 127.0.0.1 %d\n"
                    % (self.alfa.porta, ambiente.porta_libera(), self.gamma.porta))
        self.web = ambiente.Web(argomenti=["--mondi", self.elenco])
        self.driver = ambiente.browser()
        self.giocatori = []

    def tearDown(self):
        for g in self.giocatori:
            g.chiudi()
        ambiente.chiudi_browser(self.driver)
        self.web.chiudi()
        self.alfa.chiudi()
        self.gamma.chiudi()
        ambiente.shutil.rmtree(self.cartella, ignore_errors=True)

    def test_ogni_mondo_dal_vivo_e_quello_fermo_come_fermo(self):
        self.driver.get(self.web.url)
        self.assertTrue(entro(ATTESA, lambda: self.driver.execute_script("return document.body.dataset.versione")),
                        "the index's script never updated the page")
        self.assertEqual(list(righe_indice(self.driver)), ["alfa", "beta", "gamma"])
        self.assertTrue(entro(ATTESA, lambda: righe_indice(self.driver)["beta"]["stato"] == "server non raggiungibile"))
        self.assertTrue(righe_indice(self.driver)["beta"]["giu"])
        self.driver.execute_script("window.segnoDellaPagina = 7;")

        g = ambiente.Giocatore(self.alfa)
        self.giocatori.append(g)
        g.comando("entra ospite")
        self.assertTrue(entro(ATTESA, lambda: righe_indice(self.driver)["alfa"]["giocatori"] == "1"),
                        righe_indice(self.driver))
        self.assertIn("in corso", righe_indice(self.driver)["alfa"]["stato"])
        self.assertEqual(righe_indice(self.driver)["gamma"]["giocatori"], "0")

        self.gamma.ferma()
        self.assertTrue(entro(ATTESA, lambda: righe_indice(self.driver)["gamma"]["giu"]))
        self.assertFalse(righe_indice(self.driver)["alfa"]["giu"])
        self.assertEqual(self.driver.execute_script("return window.segnoDellaPagina"), 7, "the index was reloaded")

        # A world's link leads to its own live page, which shows its player.
        from selenium.webdriver.common.by import By
        self.driver.find_element(By.CSS_SELECTOR, "#mondi a[href='/mondo/alfa/']").click()
        self.assertTrue(entro(ATTESA, lambda: self.driver.current_url.endswith("/mondo/alfa/")))
        self.assertTrue(entro(ATTESA, lambda: "ospite" in self.driver.find_element(By.ID, "giocatori").text))
        self.assertTrue(entro(ATTESA, lambda: self.driver.execute_script("return document.body.dataset.versione")))
        errori = [v for v in self.driver.get_log("browser") if v.get("level") == "SEVERE"]
        self.assertEqual(errori, [], "the browser logged console errors")


if __name__ == "__main__":
    ambiente.esegui(sys.modules[__name__])
