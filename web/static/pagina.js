// Keeps the live page current without reloading: every half second it asks
// the world's stato.json and, when the state has changed, rewrites the clock,
// the grid, the players, the outcomes and the standings; on the index of
// worlds it asks the index's /stato.json and rewrites each world's line. Text
// goes in through textContent only, so a nickname can never become markup.
"use strict";

(function () {
  const PERIODO_MS = 500;
  // Where the world's pages are: "/" or "/mondo/<name>/".
  const BASE = document.body.dataset.base || "/";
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
      const resto = st.durata - st.secondi;
      // The clock stops at the end; the match itself ends at the next move.
      if (resto <= 0) return "Partita " + st.partita + ". Tempo scaduto: la partita finisce alla prossima mossa";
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
      [String(posizione), c.nick, String(c.tesoro + c.tempo), String(c.tesoro), String(c.tempo)].forEach(function (t, k) {
        const td = document.createElement("td");
        if (k === 1) {
          // The player's own page.
          const a = document.createElement("a");
          a.href = BASE + "giocatore/" + encodeURIComponent(t);
          a.textContent = t;
          td.appendChild(a);
        } else {
          td.textContent = t;
        }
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

  function testoMondo(m) {
    return m.raggiungibile ? testoStato(m) : "server non raggiungibile";
  }

  // One line of the index for each world, in the order the index gives.
  function mostraMondi(st) {
    const corpo = document.querySelector("#mondi tbody");
    const righe = st.mondi.map(function (m) {
      const tr = document.createElement("tr");
      tr.dataset.mondo = m.nome;
      if (!m.raggiungibile) tr.className = "giu";
      const base = "/mondo/" + m.nome + "/";
      const celle = [
        [null, m.nome, base],
        ["stato", testoMondo(m), null],
        ["quanti", m.raggiungibile ? String(m.giocatori) : "-", null],
        ["vincitore", m.vincitore === null ? "" : m.vincitore, null],
        [null, "storico", base + "storico"],
      ];
      celle.forEach(function (c) {
        const td = document.createElement("td");
        if (c[0]) td.className = c[0];
        if (c[2]) {
          const a = document.createElement("a");
          a.href = c[2];
          a.textContent = c[1];
          td.appendChild(a);
        } else {
          td.textContent = c[1];
        }
        tr.appendChild(td);
      });
      return tr;
    });
    corpo.replaceChildren.apply(corpo, righe);
    document.getElementById("avviso").hidden = true;
    document.body.dataset.versione = String(st.versione);
  }

  function chiedi(percorso, mostraStato, fallito) {
    async function giro() {
      try {
        const r = await fetch(percorso, { cache: "no-store" });
        if (!r.ok) throw new Error(percorso + ": " + r.status);
        const st = await r.json();
        if (st.versione !== versione) {
          versione = st.versione;
          mostraStato(st);
        }
      } catch (e) {
        // tesoro-web itself is gone or restarting: say so and keep asking.
        fallito();
      }
      setTimeout(giro, PERIODO_MS);
    }
    giro();
  }

  if (document.getElementById("griglia")) chiedi(BASE + "stato.json", mostra, perso);
  if (document.getElementById("mondi")) chiedi("/stato.json", mostraMondi, perso);
})();
