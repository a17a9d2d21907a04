// The end-of-match hand-over of a handler that does not start the next map:
// its next-match signal waits for that map.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "campanello.h"
#include "partita.h"
#include "passaggio.h"
#include "world.h"

namespace {

using namespace std::chrono_literals;

// Whether one byte arrives on fd within the deadline; the byte, or 0.
char byte_entro(int fd, std::chrono::milliseconds limite) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limite.count())) != 1) return 0;
    char b = 0;
    return read(fd, &b, 1) == 1 ? b : '\0';
}

// A won match whose winner has taken over the next one: the hand-over of
// another player sends "y" only once the next map exists, however long
// after its pause that is.
TEST(Passaggio, TheNextMatchSignalWaitsForTheNextMap) {
    int coppia[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, coppia), 0);
    unsigned partita;
    {
        Blocco lock(mymutex);
        apri_nuova_partita();
        partita = partita_corrente();
        partita_vinta();  // someone else won and starts the next map
    }
    Connessione c;
    c.conn = coppia[0];
    c.id = 1;
    std::thread t([&] { passaggio(c, partita, false); });
    // Longer than the pause: without a new map no signal is sent.
    EXPECT_EQ(byte_entro(coppia[1], PAUSA_PASSAGGIO + 2s), 0);
    {
        Blocco lock(mymutex);
        apri_nuova_partita();
    }
    suona_campanello();
    EXPECT_EQ(byte_entro(coppia[1], 10s), protocol::PROSSIMA_PARTITA);
    t.join();
    close(coppia[0]);
    close(coppia[1]);
}

}  // namespace
