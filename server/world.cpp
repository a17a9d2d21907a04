#include "world.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>

std::mutex mymutex;
char mappa[protocol::RIGHE][protocol::COLONNE];
utente* Ut = nullptr;
indizio* TopIndizio = nullptr;
indizio_preso* TopIndizio_preso = nullptr;
char utentevincente[LUNG_VINCENTE];
int fdutente = -1;
int fdlog = -1;
int ismapp = 0;
int tempoGioco = 0;
int nonvittoria = 0;
int utenti_che_giocano = 0;
int passaggio_preso = 0;
unsigned numero_mappa = 0;
unsigned versione_Ut = 0;

namespace {
std::mutex mutex_campanello;
std::condition_variable campanello;
unsigned squilli = 0;
}  // namespace

void suona_campanello() {
    {
        std::lock_guard<std::mutex> lock(mutex_campanello);
        ++squilli;
    }
    campanello.notify_all();
}

unsigned squilli_campanello() {
    std::lock_guard<std::mutex> lock(mutex_campanello);
    return squilli;
}

void attendi_campanello(unsigned visto, std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> lock(mutex_campanello);
    campanello.wait_for(lock, limite, [visto] { return squilli != visto; });
}

void copia_limitata(char* dst, std::size_t n, const char* src) {
    if (n == 0) return;
    std::size_t len = strnlen(src, n - 1);
    std::memcpy(dst, src, len);
    dst[len] = '\0';
}

// Records are allocated zero-filled; running out of memory ends the server
// the way the standard allocator does.
template <typename T>
static T* nuovo_record() {
    void* p = std::calloc(1, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
}

void aggiungi_utente(utente** top, const char* Nick, int32_t pidl) {
    utente* nuovo = nuovo_record<utente>();
    copia_limitata(nuovo->nick, sizeof nuovo->nick, Nick);
    nuovo->punteggio[0] = '0';
    nuovo->pid = pidl;
    nuovo->next = *top;
    *top = nuovo;
}

int TrovaGiaOnline(const char* nick, const utente* top) {
    if (top == nullptr) return 0;
    if (std::strcmp(top->nick, nick) == 0) return 1;
    return TrovaGiaOnline(nick, top->next);
}

utente* EliminaScollegato(utente* top, const char* Nick) {
    if (top == nullptr) return nullptr;
    if (std::strcmp(top->nick, Nick) == 0) {
        utente* resto = top->next;
        std::free(top);
        ++versione_Ut;
        return resto;
    }
    top->next = EliminaScollegato(top->next, Nick);
    return top;
}

utente* getNode(int32_t pid, utente* top) {
    if (top == nullptr) return nullptr;
    if (top->pid == pid) return top;
    return getNode(pid, top->next);
}

static utente* cerca_utente(utente* top, const char* nick) {
    if (top == nullptr) return nullptr;
    if (std::strcmp(top->nick, nick) == 0) return top;
    return cerca_utente(top->next, nick);
}

void AggiungiCoordinate(utente* top, const char* Nick, int i, int j) {
    if (utente* u = cerca_utente(top, Nick)) {
        u->x = i;
        u->y = j;
    }
}

void AggiungiPunteggio(utente* top, const char* nick) {
    if (utente* u = cerca_utente(top, nick)) u->punteggio[0] = static_cast<char>(u->punteggio[0] + 1);
}

utente* trovaMaggiore(utente* top) {
    utente* migliore = top;
    for (utente* u = top; u != nullptr; u = u->next) {
        if (static_cast<signed char>(u->punteggio[0]) > static_cast<signed char>(migliore->punteggio[0])) migliore = u;
    }
    return migliore;
}

void dealloca(utente* top) {
    if (top != nullptr) ++versione_Ut;
    while (top != nullptr) {
        utente* resto = top->next;
        std::free(top);
        top = resto;
    }
}

indizio* aggiungi_indizio(indizio* top, const char* messaggio, int x, int y, int numero) {
    if (top != nullptr) {
        top->next = aggiungi_indizio(top->next, messaggio, x, y, numero);
        return top;
    }
    indizio* nuovo = nuovo_record<indizio>();
    copia_limitata(nuovo->messaggio, sizeof nuovo->messaggio, messaggio);
    nuovo->x = static_cast<signed char>(x);
    nuovo->y = static_cast<signed char>(y);
    nuovo->numero = static_cast<char>(numero);
    return nuovo;
}

indizio* cercaIndizio(indizio* top, char val) {
    if (top == nullptr) return nullptr;
    if (top->numero == val) return top;
    return cercaIndizio(top->next, val);
}

void deallocaIndizi(indizio* top) {
    while (top != nullptr) {
        indizio* resto = top->next;
        std::free(top);
        top = resto;
    }
}

indizio_preso* aggiungi_indizio_preso(indizio_preso* top, const char* nick, char numero) {
    if (top != nullptr) {
        top->next = aggiungi_indizio_preso(top->next, nick, numero);
        return top;
    }
    indizio_preso* nuovo = nuovo_record<indizio_preso>();
    copia_limitata(nuovo->nick, sizeof nuovo->nick, nick);
    nuovo->numero = numero;
    return nuovo;
}

int giaPreso(const indizio_preso* top, const char* Nick, char numeromappa) {
    if (top == nullptr) return 0;
    if (top->numero == numeromappa && std::strcmp(top->nick, Nick) == 0) return 1;
    return giaPreso(top->next, Nick, numeromappa);
}

void dealloca_indizio_preso(indizio_preso* top) {
    while (top != nullptr) {
        indizio_preso* resto = top->next;
        std::free(top);
        top = resto;
    }
}

char cella(int riga, int colonna) {
    if (!protocol::dentro_mappa(riga, colonna)) return '\0';
    return mappa[riga][colonna];
}

void imposta_cella(int riga, int colonna, char codice) {
    if (protocol::dentro_mappa(riga, colonna)) mappa[riga][colonna] = codice;
}
