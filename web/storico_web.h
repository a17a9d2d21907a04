// The match history for the pages, read from the server's log.txt with the
// log library classifica uses. The file is read once at the first request,
// then only the bytes it has gained since, at most once every few seconds;
// a log that shrank or was replaced is read again from its start. Memory is
// bounded: the last PARTITE_TENUTE matches are kept for the paged list, the
// rest only in the counts.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "storico.h"

namespace web {

inline constexpr std::size_t PARTITE_TENUTE = 10000;
// Players known to the pages (the first this many nicknames the log names),
// and the matches kept for each.
inline constexpr std::size_t GIOCATORI_TENUTI = 20000;
inline constexpr std::size_t PARTITE_PER_GIOCATORE = 20;

struct Vittorie {
    long tesoro = 0;
    long tempo = 0;
};

// A match as a player's page lists it: its number and the timestamp of its map.
struct PartitaGiocata {
    long numero = 0;
    std::string data;
};

// What the log tells of one player: when it logged in first and was last
// seen (logged in or out), and the matches it logged into, newest last.
struct Giocatore {
    std::string primo;
    std::string ultimo;
    std::deque<PartitaGiocata> partite;
};

struct Quadro {
    bool disponibile = false;                                 // false without --log, or while the file cannot be read
    std::string errore;                                       // why not, for the page
    std::vector<storico::PartitaChiusa> partite;              // the last ones kept, oldest first
    long totale = 0;                                          // matches won since the log began
    std::map<std::string, Vittorie> vittorie;                 // nickname -> victories
    std::map<std::string, long> per_giorno;                   // "YYYY-MM-DD" -> matches won that day
    std::map<std::string, Giocatore, std::less<>> giocatori;  // nickname (as the log holds it) -> its story
};

// "YYYY-MM-DD" from a log timestamp such as "25/12/2026 Ora :(17:5:3)", or ""
// when it does not start with a day/month/year date.
std::string giorno_di(const std::string& data);

// A log timestamp as people write a date, "02/01/2027 23:09", and as a
// machine reads it, "2027-01-02T23:09:42"; both empty when it is no
// day/month/year hour:minute:second timestamp.
struct DataOra {
    std::string testo;
    std::string iso;
};
DataOra data_ora_di(const std::string& data);

// The same timestamp in seconds since 1970, read as this host's local time
// (the server writes its log in its own); -1 when it is not one.
long secondi_di(const std::string& data);

class StoricoWeb {
 public:
    explicit StoricoWeb(std::string percorso);  // empty: no history
    std::shared_ptr<const Quadro> quadro();

 private:
    void leggi();  // with lettura_ held
    void pubblica(std::shared_ptr<const Quadro> q);
    void ricomincia();
    void prendi(const storico::PartitaChiusa& p);
    void segui(std::string_view testo, long numero_prima, const std::string& data_prima);
    Giocatore* giocatore(std::string_view nick, std::string_view data);  // nullptr past GIOCATORI_TENUTI
    void gioca(Giocatore& g);

    std::string percorso_;
    // One request at a time reads the log; the others meanwhile answer
    // with the last picture, so that a long first read of a large log holds
    // one HTTP thread, never all of them.
    std::mutex lettura_;
    std::mutex mutex_quadro_;
    std::shared_ptr<const Quadro> quadro_;  // guarded by mutex_quadro_
    std::chrono::steady_clock::time_point letto_il_{};
    bool letto_una_volta_ = false;
    // The reading so far.
    storico::Storico storico_;
    Quadro nuovo_;
    bool cambiato_ = false;
    std::set<std::string, std::less<>> collegati_;  // logged in now, as the log tells (at most GIOCATORI_TENUTI)
    bool partita_aperta_ = false;                   // a match has begun and not been won
    off_t posizione_ = 0;
    dev_t dispositivo_ = 0;
    ino_t inode_ = 0;
};

}  // namespace web
