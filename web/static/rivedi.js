// Plays a recorded match back in the page without reloading: it fetches the
// recording once, as JSON (with every word the script writes, as the server
// words them), then moves its own clock on at the chosen speed
// and redraws the grid from the events it reaches. Play and pause, faster
// and slower, one event at a time, and the fog of any one player (the cells
// that player has stood on) or none. Text goes in through textContent only,
// so a nickname can never become markup.
"use strict";

(function () {
  const sezione = document.getElementById("rivedi");
  if (!sezione) return;
  const VELOCITA = [0.25, 0.5, 1, 2, 4, 8, 16];
  const PERIODO_MS = 50;
  const RIGHE = 20;
  const COLONNE = 20;

  const st = {
    partita: null,
    prossimo: 0, // the next event to apply
    ms: 0, // the replay's clock, milliseconds since the map was made
    velocita: 2,
    pausa: false,
    nebbia: "", // the player whose fog is shown; "" for the whole map
    pedine: new Map(), // nick -> {riga, colonna, indizi, inCampo, assente, visto: Set}
    ordine: [],
    timer: null,
    ultimo: 0,
  };

  function dueCifre(n) {
    return (n < 10 ? "0" : "") + n;
  }

  function orologio(ms) {
    const s = Math.floor(ms / 1000);
    return Math.floor(s / 60) + ":" + dueCifre(s % 60);
  }

  function glifo(i) {
    if (i < 26) return String.fromCharCode(65 + i);
    if (i < 52) return String.fromCharCode(97 + i - 26);
    return "*";
  }

  function messaggio(testo) {
    const p = document.getElementById("messaggio");
    p.textContent = testo;
    p.hidden = false;
  }

  function finita() {
    return st.prossimo >= st.partita.eventi.length;
  }

  function applica(e) {
    const [, atto, riga, colonna, indizi, nick] = e;
    let p = st.pedine.get(nick);
    if (!p) {
      p = { riga: riga, colonna: colonna, indizi: indizi, inCampo: false, assente: false, visto: new Set() };
      st.pedine.set(nick, p);
      st.ordine.push(nick);
      const o = document.createElement("option");
      o.value = nick;
      o.textContent = nick;
      document.getElementById("nebbia").appendChild(o);
    }
    p.riga = riga;
    p.colonna = colonna;
    p.indizi = indizi;
    p.inCampo = atto !== "esce";
    p.assente = atto === "assente";
    p.visto.add(riga * COLONNE + colonna);
  }

  function cella(td, m) {
    if (m === "#") { td.className = "o"; td.textContent = "#"; }
    else if (m === "@") { td.className = "t"; td.textContent = "@"; }
    else if (m >= "0" && m <= "3") { td.className = "i"; td.textContent = m; }
    else { td.className = ""; td.textContent = ""; }
  }

  function disegna() {
    const p = st.partita;
    const occhi = st.nebbia ? st.pedine.get(st.nebbia) : null;
    const dove = new Map();
    st.ordine.forEach(function (nick, i) {
      const g = st.pedine.get(nick);
      if (g.inCampo) dove.set(g.riga * COLONNE + g.colonna, i);
    });
    document.querySelectorAll("#griglia-rivista tbody tr").forEach(function (tr, r) {
      tr.querySelectorAll("td").forEach(function (td, c) {
        const k = r * COLONNE + c;
        const i = dove.get(k);
        td.removeAttribute("title");
        if (i !== undefined) {
          td.className = st.ordine[i] === st.nebbia ? "g io" : "g";
          td.textContent = glifo(i);
          td.title = st.ordine[i];
        } else if (occhi && !occhi.visto.has(k)) {
          td.className = "n";
          td.textContent = "";
        } else {
          cella(td, p.mappa[r].charAt(c));
        }
      });
    });
    const voci = st.ordine.map(function (nick, i) {
      const g = st.pedine.get(nick);
      const li = document.createElement("li");
      const b = document.createElement("b");
      b.className = "glifo";
      b.textContent = glifo(i);
      li.appendChild(b);
      const t = p.testi;
      const stato = g.inCampo ? (g.assente ? t.assente : "") : t.uscito;
      li.appendChild(document.createTextNode(" " + nick + ", " + g.indizi + t.indizi + "[" + g.riga + "][" +
        g.colonna + "]" + stato));
      return li;
    });
    const ul = document.getElementById("giocatori-rivisti");
    ul.replaceChildren.apply(ul, voci);
    const fine = finita();
    const t = p.testi;
    document.getElementById("esito-rivisto").textContent = fine ? p.testo_esito : "";
    const valori = { p: String(p.partita), t: orologio(st.ms), k: String(st.prossimo), n: String(p.eventi.length),
      v: String(VELOCITA[st.velocita]) };
    document.getElementById("stato-rivisto").textContent =
      t.stato.replace(/%([ptknv])/g, function (_, c) { return valori[c]; }) +
      (st.pausa ? t.in_pausa : "") + (fine ? t.finita : "");
    document.getElementById("gioca").textContent = fine ? t.da_capo : st.pausa ? t.riprendi : t.pausa;
    sezione.dataset.evento = String(st.prossimo);
    sezione.dataset.stato = fine ? "finita" : st.pausa ? "pausa" : "in_corso";
  }

  // Applies every event the clock has reached.
  function raggiungi() {
    const eventi = st.partita.eventi;
    while (st.prossimo < eventi.length && eventi[st.prossimo][0] <= st.ms) applica(eventi[st.prossimo++]);
  }

  function ferma() {
    if (st.timer !== null) clearTimeout(st.timer);
    st.timer = null;
  }

  function giro() {
    st.timer = null;
    const ora = performance.now();
    st.ms += (ora - st.ultimo) * VELOCITA[st.velocita];
    st.ultimo = ora;
    raggiungi();
    disegna();
    if (!st.pausa && !finita()) st.timer = setTimeout(giro, PERIODO_MS);
  }

  function riparti() {
    ferma();
    st.ultimo = performance.now();
    if (!st.pausa && !finita()) st.timer = setTimeout(giro, PERIODO_MS);
    disegna();
  }

  // Back to the map as it was made, paused there.
  function riavvolgi() {
    st.prossimo = 0;
    st.ms = 0;
    st.pedine.clear();
    st.ordine = [];
    const scelta = document.getElementById("nebbia");
    while (scelta.options.length > 1) scelta.remove(1);
    st.nebbia = "";
    scelta.value = "";
    st.pausa = true;
  }

  const comandi = {
    // At the end, playing again starts from the beginning.
    pausa: function () {
      if (finita()) riavvolgi();
      st.pausa = !st.pausa;
      riparti();
    },
    inizio: function () { riavvolgi(); riparti(); },
    veloce: function () { st.velocita = Math.min(st.velocita + 1, VELOCITA.length - 1); riparti(); },
    piano: function () { st.velocita = Math.max(st.velocita - 1, 0); riparti(); },
    // The next event at once, and a pause there.
    passo: function () {
      st.pausa = true;
      if (!finita()) {
        const e = st.partita.eventi[st.prossimo++];
        st.ms = Math.max(st.ms, e[0]);
        applica(e);
      }
      riparti();
    },
    // None, then each player in the order they came, then none again.
    nebbia: function () {
      const i = st.nebbia ? st.ordine.indexOf(st.nebbia) + 1 : 0;
      st.nebbia = i < st.ordine.length ? st.ordine[i] : "";
      document.getElementById("nebbia").value = st.nebbia;
      disegna();
    },
  };

  function collega() {
    document.getElementById("gioca").addEventListener("click", comandi.pausa);
    document.getElementById("veloce").addEventListener("click", comandi.veloce);
    document.getElementById("piano").addEventListener("click", comandi.piano);
    document.getElementById("passo").addEventListener("click", comandi.passo);
    document.getElementById("inizio").addEventListener("click", comandi.inizio);
    document.getElementById("nebbia").addEventListener("change", function (ev) {
      st.nebbia = ev.target.value;
      disegna();
    });
    document.addEventListener("keydown", function (ev) {
      if (ev.target && ev.target.tagName === "SELECT") return;
      const tasti = { " ": comandi.pausa, "p": comandi.pausa, "+": comandi.veloce, "-": comandi.piano,
        "n": comandi.passo, "f": comandi.nebbia, "0": comandi.inizio };
      const fai = tasti[ev.key];
      if (!fai) return;
      ev.preventDefault();
      fai();
    });
  }

  async function carica() {
    try {
      const r = await fetch(sezione.dataset.dati, { cache: "no-store" });
      // A recording gone since the page was made answers with its reason as plain text.
      if (!r.ok) throw new Error((await r.text()).trim());
      const p = await r.json();
      if (p.errore) throw new Error(p.errore);
      if (!Array.isArray(p.mappa) || p.mappa.length !== RIGHE || !Array.isArray(p.eventi) || !p.testi)
        throw new Error(sezione.dataset.impossibile);
      st.partita = p;
    } catch (e) {
      document.getElementById("stato-rivisto").textContent = sezione.dataset.impossibile;
      messaggio(e.message);
      sezione.dataset.stato = "errore";
      return;
    }
    collega();
    riparti();
  }

  carica();
})();
