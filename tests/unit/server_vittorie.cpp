// The standings rebuilt from the log at start-up, in the background, while
// the server already logs and counts the victories of its own run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vittorie.h"

namespace {

using namespace std::chrono_literals;

long vittorie_di(const std::string& nick) {
    std::vector<protocol::VoceClassifica> voci;
    long totale = 0;
    vittorie_migliori(100, voci, totale);
    for (const auto& v : voci)
        if (v.nick == nick) return v.tesoro + v.tempo;
    return 0;
}

}  // namespace

// A victory logged while the log is still being read is counted once: the
// reading stops where the log ended when it began, and the victory is
// counted where it is logged.
TEST(Vittorie, AVictoryLoggedWhileTheLogIsStillBeingReadCountsOnce) {
    char cartella[] = "/tmp/tesoro-vittorie.XXXXXX";
    ASSERT_NE(mkdtemp(cartella), nullptr);
    const std::string percorso = std::string(cartella) + "/log.txt";
    {
        // Long enough that its reading takes a while: 600,000 lines, 37 MB.
        std::ofstream log(percorso, std::ios::binary);
        log << "L'utente vecchio ha vinto la partita!\n";
        const std::string riga = "Nuova mappa generata in data 1/1/2027 Ora :(10:0:0) .........\n";
        for (int i = 0; i < 600000; ++i) log << riga;
    }
    vittorie_carica(open(percorso.c_str(), O_RDONLY | O_CLOEXEC));
    // As the server does: the victory's line appended to log.txt, and the victory counted.
    {
        std::ofstream log(percorso, std::ios::binary | std::ios::app);
        log << "L'utente bruno ha vinto la partita!\n";
    }
    vittorie_aggiungi("bruno", protocol::Modo::Tesoro);
    ASSERT_FALSE(vittorie_caricate()) << "the reading ended before the victory was logged";
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (!vittorie_caricate() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(vittorie_caricate());
    EXPECT_EQ(vittorie_di("vecchio"), 1);
    EXPECT_EQ(vittorie_di("bruno"), 1);
    std::filesystem::remove_all(cartella);
}
