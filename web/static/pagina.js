// Keeps the live page current without reloading: every half second it asks
// the world's stato.json and, when the state has changed, rewrites the clock,
// the grid, the players, the outcomes and the standings; on the index of
// worlds it asks the index's /stato.json and rewrites each world's line. Every
// word it writes comes from the server in that JSON, as the server writes it
// on the page, and goes in through textContent only, so a nickname can never
// become markup.
"use strict";

(function () {
  const PERIODO_MS = 500;
  // Where the world's pages are: "/" or "/mondo/<name>/".
  const BASE = document.body.dataset.base || "/";
  let versione = -1;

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
          td.textContent = st.giocatori[i].glifo;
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

  // One item per entry, its text as the JSON gives it, after the player's
  // letter when conGlifo.
  function riempiLista(id, voci, conGlifo) {
    const ul = document.getElementById(id);
    const nuovi = voci.map(function (v) {
      const li = document.createElement("li");
      if (conGlifo) {
        const b = document.createElement("b");
        b.className = "glifo";
        b.textContent = v.glifo;
        li.appendChild(b);
        li.appendChild(document.createTextNode(" "));
      }
      li.appendChild(document.createTextNode(v.testo));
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
    document.getElementById("stato").textContent = st.testo_stato;
    document.getElementById("quanti").textContent = String(st.giocatori.length);
    aggiornaGriglia(st);
    riempiLista("giocatori", st.giocatori, true);
    riempiLista("esiti", st.esiti, false);
    aggiornaClassifica(st);
    document.body.dataset.versione = String(st.versione);
  }

  function perso() {
    document.getElementById("avviso").hidden = false;
  }

  // Each world's line of the index, rendered by the server in the order of
  // the list, gets its state, players and last winner anew.
  function mostraMondi(st) {
    const righe = new Map();
    document.querySelectorAll("#mondi tbody tr").forEach(function (tr) { righe.set(tr.dataset.mondo, tr); });
    st.mondi.forEach(function (m) {
      const tr = righe.get(m.nome);
      if (!tr) return;
      tr.className = m.raggiungibile ? "" : "giu";
      tr.querySelector("td.stato").textContent = m.testo_stato;
      tr.querySelector("td.quanti").textContent = m.testo_giocatori;
      tr.querySelector("td.vincitore").textContent = m.vincitore === null ? "" : m.vincitore;
    });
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
