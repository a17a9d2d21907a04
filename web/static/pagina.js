// Keeps the live page current without reloading: every half second it asks
// /stato.json and, when the state has changed, rewrites the clock, the grid,
// the players, the outcomes and the standings. Text goes in through
// textContent only, so a nickname can never become markup.
"use strict";

(function () {
  const PERIODO_MS = 500;
  let versione = -1;

  function glifo(i) {
    if (i < 26) return String.fromCharCode(65 + i);
    if (i < 52) return String.fromCharCode(97 + i - 26);
    return "*";
  }

  function dueCifre(n) {
    return (n < 10 ? "0" : "") + n;
  }

  function orologio(s) {
    return Math.floor(s / 60) + ":" + dueCifre(s % 60);
  }

  function testoStato(st) {
    // Without the server, the last state seen stays, under the notice.
    if (st.mai_visto) return st.raggiungibile ? "In attesa della prima partita" : "In attesa del server di gioco";
    if (st.stato === "in_corso") {
      const resto = Math.max(0, st.durata - st.secondi);
      return "Partita " + st.partita + " in corso: " + orologio(st.secondi) + " trascorsi, " +
        orologio(resto) + " alla fine";
    }
    if (st.stato === "finita") return "Partita " + st.partita + " finita: la prossima mappa sta per arrivare";
    return "In attesa della prima partita";
  }

  function descriviGiocatore(g) {
    const via = typeof g.assente === "number" && g.assente >= 0 ? ", assente" : "";
    return g.nick + ", " + g.indizi + " indizi, [" + g.riga + "][" + g.colonna + "]" + via;
  }

  function descriviEsito(e) {
    const testa = "Partita " + e.partita + ": ";
    if (e.modo === "tesoro") return testa + e.vincitore + " ha trovato il tesoro";
    if (e.modo === "tempo") return testa + "tempo scaduto, vince " + e.vincitore + " con " + e.indizi + " indizi";
    return testa + "tempo scaduto, nessun vincitore";
  }

  function cellaMappa(st, r, c) {
    if (st.stato !== "finita" || !st.mappa[r]) return "";
    return st.mappa[r].charAt(c);
  }

  function aggiornaGriglia(st) {
    const righe = document.querySelectorAll("#griglia tbody tr");
    const dove = new Map();
    st.giocatori.forEach(function (g, i) { dove.set(g.riga + "," + g.colonna, i); });
    righe.forEach(function (tr, r) {
      const celle = tr.querySelectorAll("td");
      celle.forEach(function (td, c) {
        const i = dove.get(r + "," + c);
        td.removeAttribute("title");
        if (i !== undefined) {
          td.className = "g";
          td.textContent = glifo(i);
          td.title = st.giocatori[i].nick;
          return;
        }
        const m = cellaMappa(st, r, c);
        if (m === "#") { td.className = "o"; td.textContent = "#"; }
        else if (m === "@") { td.className = "t"; td.textContent = "@"; }
        else if (m >= "0" && m <= "3") { td.className = "i"; td.textContent = m; }
        else { td.className = ""; td.textContent = ""; }
      });
    });
  }

  function riempiLista(id, voci, testo, prima) {
    const ul = document.getElementById(id);
    const nuovi = voci.map(function (v, i) {
      const li = document.createElement("li");
      if (prima) {
        const b = document.createElement("b");
        b.className = "glifo";
        b.textContent = prima(i);
        li.appendChild(b);
        li.appendChild(document.createTextNode(" "));
      }
      li.appendChild(document.createTextNode(testo(v)));
      return li;
    });
    ul.replaceChildren.apply(ul, nuovi);
  }

  function aggiornaClassifica(st) {
    const corpo = document.querySelector("#classifica tbody");
    let posizione = 1;
    const righe = st.classifica.map(function (c, i) {
      const tr = document.createElement("tr");
      // Players with as many victories share a position.
      const prima = st.classifica[i - 1];
      if (i > 0 && prima.tesoro + prima.tempo !== c.tesoro + c.tempo) posizione = i + 1;
      [String(posizione), c.nick, String(c.tesoro + c.tempo), String(c.tesoro), String(c.tempo)].forEach(function (t) {
        const td = document.createElement("td");
        td.textContent = t;
        tr.appendChild(td);
      });
      return tr;
    });
    corpo.replaceChildren.apply(corpo, righe);
  }

  function mostra(st) {
    document.getElementById("avviso").hidden = st.raggiungibile;
    document.getElementById("stato").textContent = testoStato(st);
    document.getElementById("quanti").textContent = String(st.giocatori.length);
    aggiornaGriglia(st);
    riempiLista("giocatori", st.giocatori, descriviGiocatore, glifo);
    riempiLista("esiti", st.esiti, descriviEsito, null);
    aggiornaClassifica(st);
    document.body.dataset.versione = String(st.versione);
  }

  function perso() {
    document.getElementById("avviso").hidden = false;
  }

  async function chiedi() {
    try {
      const r = await fetch("/stato.json", { cache: "no-store" });
      if (!r.ok) throw new Error("stato.json: " + r.status);
      const st = await r.json();
      if (st.versione !== versione) {
        versione = st.versione;
        mostra(st);
      }
    } catch (e) {
      // tesoro-web itself is gone or restarting: say so and keep asking.
      perso();
    }
    setTimeout(chiedi, PERIODO_MS);
  }

  if (document.getElementById("griglia")) chiedi();
})();
