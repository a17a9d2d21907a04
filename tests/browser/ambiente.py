"""What the browser tests run against: the real game server in a fresh
directory on a free port, tesoro-web on a free port, the bots, a test player,
and a headless Chromium driven by Selenium. Every wait has a deadline and
every process started here is ended by its pid."""

import atexit
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

BIN = os.path.abspath(os.environ.get("TESORO_BIN_DIR", ""))
GIOCATORE = os.environ.get("GIOCATORE_BIN", "")


def mancanze():
    """Why the browser tests cannot run here, or None."""
    for programma in ("chromium", "chromedriver"):
        if shutil.which(programma) is None:
            return programma + " is not installed (tools/setup/install-deps.sh test)"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed (tools/setup/install-deps.sh test)"
    for nome in ("server", "tesoro-web", "bot", "classifica"):
        if not os.access(os.path.join(BIN, nome), os.X_OK):
            return nome + " is not built in " + BIN
    return None


def porta_libera():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def entro(secondi, condizione, passo=0.05):
    """Polls condizione until it returns a true value or the deadline passes."""
    fine = time.monotonic() + secondi
    while True:
        valore = condizione()
        if valore or time.monotonic() >= fine:
            return valore
        time.sleep(passo)


def ferma(processo, segnale=signal.SIGKILL, secondi=10):
    """Ends a process started here, by its pid, and reaps it."""
    if processo is None or processo.poll() is not None:
        return
    try:
        os.kill(processo.pid, segnale)
        processo.wait(timeout=secondi)
    except subprocess.TimeoutExpired:
        os.kill(processo.pid, signal.SIGKILL)
        processo.wait(timeout=secondi)
    except ProcessLookupError:
        pass


_PR_SET_PDEATHSIG = 1
_avviati = []


def _muore_col_test():
    # In the child, before exec: if the test's process dies (a failed
    # setUp, a crash, a timeout's kill), the kernel ends this one too.
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def avvia(argomenti, **opzioni):
    """Starts a program for a test and keeps its pid, so that whatever a
    failed set-up leaves behind is still ended when the tests finish."""
    processo = subprocess.Popen(argomenti, preexec_fn=_muore_col_test, **opzioni)
    _avviati.append(processo)
    return processo


@atexit.register
def _ferma_i_rimasti():
    for processo in _avviati:
        ferma(processo)


class Server:
    """The real game server in its own directory."""

    def __init__(self, cartella=None, porta=None):
        self.cartella = cartella or tempfile.mkdtemp(prefix="tesoro-web-test.")
        self.porta = porta
        self.processo = None
        self.avvia()

    @property
    def log(self):
        return os.path.join(self.cartella, "log.txt")

    def testo_log(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def avvia(self):
        for _ in range(5):
            porta = self.porta or porta_libera()
            prima = len(self.testo_log())
            self.processo = avvia(
                [os.path.join(BIN, "server"), str(porta)], cwd=self.cartella,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            segno = "The server is up on %d port" % porta
            if entro(10, lambda: segno in self.testo_log()[prima:] or self.processo.poll() is not None) and \
                    self.processo.poll() is None:
                self.porta = porta
                return
            ferma(self.processo)
            if self.porta:  # the same port again: it may still be held a moment
                time.sleep(0.5)
        raise RuntimeError("the game server did not start")

    def ferma(self):
        ferma(self.processo)
        self.processo = None

    def chiudi(self):
        self.ferma()
        shutil.rmtree(self.cartella, ignore_errors=True)


class Web:
    """tesoro-web on a free port, watching the server (or, given argomenti
    instead, whatever they name, such as --mondi FILE)."""

    def __init__(self, server=None, argomenti=None):
        self.uscita = tempfile.TemporaryFile()
        if argomenti is None:
            argomenti = ["127.0.0.1", str(server.porta), "--log", server.log]
        self.processo = avvia(
            [os.path.join(BIN, "tesoro-web"), "--listen", "127.0.0.1:0"] + argomenti,
            stdin=subprocess.DEVNULL, stdout=self.uscita, stderr=subprocess.STDOUT)

        def indirizzo():
            self.uscita.seek(0)
            m = re.search(rb"in ascolto su (http://127\.0\.0\.1:\d+/)", self.uscita.read())
            return m and m.group(1).decode()
        self.url = entro(10, indirizzo)
        if not self.url:
            ferma(self.processo)
            raise RuntimeError("tesoro-web printed no address")

    def get(self, percorso, secondi=5):
        """Status and body of a GET."""
        try:
            with urllib.request.urlopen(self.url + percorso.lstrip("/"), timeout=secondi) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()
        except OSError:
            return 0, ""

    def chiudi(self):
        ferma(self.processo, signal.SIGTERM)
        self.uscita.close()


class Bot:
    def __init__(self, server, quanti):
        self.cartella = tempfile.mkdtemp(prefix="tesoro-web-bot.")
        self.processo = avvia(
            [os.path.join(BIN, "bot"), "--livello", "esperto", "--password-file", os.path.join(self.cartella, "pw"),
             "127.0.0.1", str(server.porta), str(quanti)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def chiudi(self):
        ferma(self.processo, signal.SIGTERM)
        shutil.rmtree(self.cartella, ignore_errors=True)


class Giocatore:
    """A player of the test's own (tests/browser/giocatore.cpp)."""

    def __init__(self, server):
        self.processo = avvia([GIOCATORE, str(server.porta)], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def comando(self, testo, secondi=30):
        self.processo.stdin.write((testo + "\n").encode())
        self.processo.stdin.flush()
        pronto, _, _ = select.select([self.processo.stdout], [], [], secondi)
        if not pronto:
            raise RuntimeError("the test player did not answer '%s' within %d s" % (testo, secondi))
        riga = self.processo.stdout.readline().decode().strip()
        if not riga.startswith("ok"):
            raise RuntimeError("%s: %s" % (testo, riga))
        return riga.split()[1:]

    def chiudi(self):
        if self.processo.poll() is None:
            self.processo.stdin.close()
            try:
                self.processo.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        ferma(self.processo)
        self.processo.stdout.close()


def browser(javascript=True):
    """A headless Chromium that reaches nothing but loopback and keeps its console."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    opzioni = webdriver.ChromeOptions()
    opzioni.binary_location = shutil.which("chromium")
    for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
              "--window-size=1280,1000", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--disable-extensions",
              "--disable-default-apps", "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=127.0.0.1",
              "--user-data-dir=" + tempfile.mkdtemp(prefix="tesoro-web-chromium.")):
        opzioni.add_argument(a)
    if not javascript:
        opzioni.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    opzioni.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    servizio = Service(executable_path=shutil.which("chromedriver"), log_path=os.devnull)
    driver = webdriver.Chrome(service=servizio, options=opzioni)
    driver.set_page_load_timeout(20)
    driver.set_script_timeout(10)
    return driver


def chiudi_browser(driver):
    """Quits the browser, then ends its driver process by pid if it is still there."""
    dati = [a for a in driver.capabilities.get("chrome", {}).get("userDataDir", "").split() if a]
    processo = driver.service.process
    try:
        driver.quit()
    finally:
        ferma(processo)
        for d in dati:
            if d.startswith(tempfile.gettempdir()):
                shutil.rmtree(d, ignore_errors=True)


def esegui(modulo):
    """The test program's main: exit 77 (skipped) with the reason when the
    browser or the programs are missing, else run the module's tests."""
    import unittest
    motivo = mancanze()
    if motivo:
        print("skipped: " + motivo)
        sys.exit(77)
    esito = unittest.main(module=modulo, exit=False, verbosity=2).result
    sys.exit(0 if esito.wasSuccessful() else 1)
