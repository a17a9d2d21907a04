/*
 * Keeps the state of the current match under mymutex: its number, whether and when it ended, its
 * outcome and whether its hand-over is taken. partita_finita runs the end in order: log and
 * standings for a victory, then the outcome, then the flags the hand-over's waits look at.
 * apri_nuova_partita resets those flags and the count of playing handlers under a new number,
 * while the last outcome stays readable.
 */
#include "partita.h"

#include <cstdio>

#include "campanello.h"
#include "event_log.h"
#include "formati.h"
#include "metriche.h"
#include "registro.h"
#include "ritorno.h"
#include "vittorie.h"

namespace {

unsigned numero_mappa GUARDED_BY(mymutex) = 0;
int passaggio_preso GUARDED_BY(mymutex) = 0;
std::chrono::steady_clock::time_point fine_partita GUARDED_BY(mymutex){};
EsitoPartita esito GUARDED_BY(mymutex);

// A victory's line in the event log, and its place in the standings, both
// with the nickname in the log's escaped form.
void registra_vittoria(protocol::Modo modo, const char* nick, int indizi) REQUIRES(mymutex) {
    char nome[4 * LUNG_VINCENTE];
    testo_per_log(nome, sizeof nome, nick);
    char data[LUNG_DATA];
    DataNow(data);
    char riga[sizeof nome + LUNG_DATA + 96];
    if (modo == protocol::Modo::Tempo) snprintf(riga, sizeof riga, storico::VITTORIA_TEMPO, data, nome, indizi);
    else snprintf(riga, sizeof riga, storico::VITTORIA, nome);
    stampaLog(fdlog, riga);
    vittorie_aggiungi(nome, modo);
}

}  // namespace

unsigned partita_corrente() { return numero_mappa; }

bool partita_in_corso(unsigned partita) { return partita == numero_mappa && nonvittoria == 0; }

void apri_nuova_partita(void (*prepara_mappa)()) {
    // Held records stand on the last map and belong to its recording.
    libera_trattenuti();
    ++numero_mappa;
    nonvittoria = 0;
    passaggio_preso = 0;
    utenti_che_giocano = 0;
    metriche::partita_iniziata();
    if (prepara_mappa != nullptr) prepara_mappa();
    registra_nuova_mappa(numero_mappa);
}

void partita_finita(protocol::Modo modo, const char* nick, int indizi) {
    if (modo != protocol::Modo::Nessuno) registra_vittoria(modo, nick, indizi);
    registra_esito(modo, nick, indizi);
    partita_vinta();
}

void registra_esito(protocol::Modo modo, const char* nick, int indizi) {
    // The number alone would not do: before any outcome esito.partita is 0, which equals
    // numero_mappa until the first map.
    if (esito.presente && esito.partita == numero_mappa) return;
    const char* vincitore = modo == protocol::Modo::Nessuno ? "" : nick;
    esito.presente = true;
    esito.partita = numero_mappa;
    esito.modo = modo;
    copia_limitata(esito.nick, sizeof esito.nick, vincitore);
    esito.indizi = indizi;
    registra_fine(modo, vincitore, indizi);
    metriche::esito(modo);
}

const EsitoPartita& ultimo_esito() { return esito; }

void segna_fine_partita() {
    // Tested before the flag is set, so a repeated call keeps the first end time and cannot push
    // back the hand-over's time limit, which is counted from it.
    if (nonvittoria == 0) fine_partita = std::chrono::steady_clock::now();
    nonvittoria = 1;
}

std::chrono::steady_clock::time_point fine_della_partita() { return fine_partita; }

void partita_vinta() {
    segna_fine_partita();
    passaggio_preso = 1;
}

bool passaggio_gia_preso() { return passaggio_preso != 0; }

void entra_nella_partita(Connessione& c) {
    c.partita = numero_mappa;
    c.in_gioco = true;
    ++utenti_che_giocano;
}

void esce_dalla_partita(Connessione& c) {
    if (!c.in_gioco) return;
    // Opening a match zeroes the count, so a handler that entered match 3 and leaves during match
    // 4 must not lower it: it would cancel out a player of match 4.
    if (c.partita == numero_mappa) --utenti_che_giocano;
    c.in_gioco = false;
    // Wakes the hand-over, which may be waiting for the count to reach 0.
    suona_campanello();
}
