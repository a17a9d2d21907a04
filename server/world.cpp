/*
 * Defines the server's shared globals and the operations on its three singly linked lists, whose
 * records come from calloc and go back with free. Players are added at the front, clues and taken
 * clues at the back. Operations that return a list head may have changed it, so the caller has to
 * store the result; aggiungi_utente updates the head through its pointer instead. Freeing players
 * or changing the taken clues also moves a version counter.
 */
#include "world.h"

#include <cstdlib>
#include <cstring>
#include <new>

Mutex mymutex;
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
unsigned versione_Ut = 0;
unsigned long long versione_presi = 0;

void copia_limitata(char* dst, std::size_t n, const char* src) {
    if (n == 0) return;
    // Looks at no more than n - 1 bytes of src, leaving room for the terminator: with n = 4,
    // "abcdef" becomes "abc".
    std::size_t len = strnlen(src, n - 1);
    std::memcpy(dst, src, len);
    dst[len] = '\0';
}

// Records are allocated zero-filled; running out of memory ends the server
// the way the standard allocator does.
template <typename T>
static T* nuovo_record() {
    // The zero fill is what makes next null and in_campo false, so the callers set only the other
    // fields. Records must be released with free, not delete.
    void* p = std::calloc(1, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// versione_Ut stays as it is, since adding a record leaves pointers to the existing ones valid.
void aggiungi_utente(utente** top, const char* Nick, int32_t pidl) {
    utente* nuovo = nuovo_record<utente>();
    copia_limitata(nuovo->nick, sizeof nuovo->nick, Nick);
    // The score is a single character with no terminator, so it cannot be read as a string.
    nuovo->punteggio[0] = '0';
    nuovo->pid = pidl;
    nuovo->next = *top;
    *top = nuovo;
}

int TrovaGiaOnline(const char* nick, const utente* top) {
    for (const utente* u = top; u != nullptr; u = u->next) {
        if (std::strcmp(u->nick, nick) == 0) return 1;
    }
    return 0;
}

utente* EliminaScollegato(utente* top, const char* Nick) {
    // Walks the links themselves, so the first match is unlinked in place
    // wherever it is, and the other records keep their order.
    for (utente** link = &top; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->nick, Nick) == 0) {
            utente* via = *link;
            *link = via->next;
            std::free(via);
            ++versione_Ut;
            // Stopping here matters: the loop's step would go through *link, which is null when
            // the removed record was the last.
            break;
        }
    }
    return top;
}

utente* getNode(int32_t pid, utente* top) {
    for (utente* u = top; u != nullptr; u = u->next) {
        if (u->pid == pid) return u;
    }
    return nullptr;
}

static utente* cerca_utente(utente* top, const char* nick) {
    for (utente* u = top; u != nullptr; u = u->next) {
        if (std::strcmp(u->nick, nick) == 0) return u;
    }
    return nullptr;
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

// The strict comparison keeps the first of equals, which is the player added last, as new records
// go in front. An empty list gives null. The casts make the order the same whether plain char is
// signed or not.
utente* trovaMaggiore(utente* top) {
    utente* migliore = top;
    for (utente* u = top; u != nullptr; u = u->next) {
        if (static_cast<signed char>(u->punteggio[0]) > static_cast<signed char>(migliore->punteggio[0])) migliore = u;
    }
    return migliore;
}

void dealloca(utente* top) {
    // One step covers the whole list, and an empty list changes nothing. The head is passed by
    // value, so the caller's own pointer has to be reset afterwards.
    if (top != nullptr) ++versione_Ut;
    while (top != nullptr) {
        utente* resto = top->next;
        std::free(top);
        top = resto;
    }
}

// The link at the end of a list: the null next field of its last record,
// or the head itself when the list is empty. Appending stores there.
template <typename T>
static T** coda_di(T** head) {
    // When the list is empty this is the caller's own head variable, so storing through it changes
    // the head that the caller then returns.
    T** link = head;
    while (*link != nullptr) link = &(*link)->next;
    return link;
}

indizio* aggiungi_indizio(indizio* top, const char* messaggio, int x, int y, int numero) {
    indizio* nuovo = nuovo_record<indizio>();
    copia_limitata(nuovo->messaggio, sizeof nuovo->messaggio, messaggio);
    nuovo->x = static_cast<signed char>(x);
    nuovo->y = static_cast<signed char>(y);
    // Keeps the number as a raw char value, not as a digit character; cercaIndizio has to be given
    // the same form.
    nuovo->numero = static_cast<char>(numero);
    *coda_di(&top) = nuovo;
    return top;
}

indizio* cercaIndizio(indizio* top, char val) {
    for (indizio* i = top; i != nullptr; i = i->next) {
        if (i->numero == val) return i;
    }
    return nullptr;
}

void deallocaIndizi(indizio* top) {
    while (top != nullptr) {
        indizio* resto = top->next;
        std::free(top);
        top = resto;
    }
}

// Does not look for duplicates; giaPreso answers that beforehand.
indizio_preso* aggiungi_indizio_preso(indizio_preso* top, const char* nick, char numero) {
    indizio_preso* nuovo = nuovo_record<indizio_preso>();
    copia_limitata(nuovo->nick, sizeof nuovo->nick, nick);
    nuovo->numero = numero;
    *coda_di(&top) = nuovo;
    ++versione_presi;
    return top;
}

int giaPreso(const indizio_preso* top, const char* Nick, char numeromappa) {
    for (const indizio_preso* p = top; p != nullptr; p = p->next) {
        // Both must match, because different players can take the same clue.
        if (p->numero == numeromappa && std::strcmp(p->nick, Nick) == 0) return 1;
    }
    return 0;
}

void dealloca_indizio_preso(indizio_preso* top) {
    // Goes up even for an empty list, unlike in dealloca; the only cost is that an earlier answer
    // is looked up again.
    ++versione_presi;
    while (top != nullptr) {
        indizio_preso* resto = top->next;
        std::free(top);
        top = resto;
    }
}

char cella(int riga, int colonna) {
    // The test comes before the indexing, so a step up from row 0 to row -1 reads no memory
    // outside the map.
    if (!protocol::dentro_mappa(riga, colonna)) return '\0';
    return mappa[riga][colonna];
}

void imposta_cella(int riga, int colonna, char codice) {
    if (protocol::dentro_mappa(riga, colonna)) mappa[riga][colonna] = codice;
}
