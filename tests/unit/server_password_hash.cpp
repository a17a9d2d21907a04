// The queue for the password hashes: who gets a free place, and who gives
// up theirs to a newcomer when the queue is full. The places are held by
// threads of the test, so the order of service is seen directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "password_hash.h"

namespace {

using namespace std::chrono_literals;

int posti() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 2u)); }

// A thread that takes a place and keeps it until lascia().
class Tenitore {
 public:
    Tenitore()
        : t_([this] {
              PostoHash posto;
              std::unique_lock<std::mutex> l(m_);
              preso_ = posto.preso();
              cv_.notify_all();
              cv_.wait(l, [this] { return via_; });
          }) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, 5s, [this] { return preso_.has_value(); });
    }
    ~Tenitore() { lascia(); }
    bool preso() {
        std::lock_guard<std::mutex> l(m_);
        return preso_.value_or(false);
    }
    void lascia() {
        {
            std::lock_guard<std::mutex> l(m_);
            via_ = true;
        }
        cv_.notify_all();
        if (t_.joinable()) t_.join();
    }

 private:
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<bool> preso_;
    bool via_ = false;
    std::thread t_;
};

// Waits until the queue holds n requests.
bool coda_di(std::size_t n) {
    const auto fine = std::chrono::steady_clock::now() + 5s;
    while (richieste_in_coda() != n)
        if (std::chrono::steady_clock::now() > fine) return false;
        else std::this_thread::sleep_for(1ms);
    return true;
}

// Requests that wait, each in a thread, and the order they were served in.
class Richieste {
 public:
    ~Richieste() {
        for (auto& t : threads_) t.join();
    }
    // Queues one request and waits until the queue holds one more (or, when
    // the request takes another's place, as many as before).
    void accoda(const std::string& nome, uint32_t indirizzo, RichiestaHash tipo, bool al_posto_di_un_altro = false) {
        const std::size_t prima = richieste_in_coda() - (al_posto_di_un_altro ? 1 : 0);
        threads_.emplace_back([this, nome, indirizzo, tipo] {
            PostoHash posto(ChiaveIndirizzo::da_ipv4(indirizzo), tipo);
            std::lock_guard<std::mutex> l(m_);
            (posto.preso() ? serviti_ : scartati_).push_back(nome);
        });
        ASSERT_TRUE(coda_di(prima + 1)) << nome;
    }
    void attendi() {
        for (auto& t : threads_) t.join();
        threads_.clear();
    }
    std::vector<std::string> serviti() {
        std::lock_guard<std::mutex> l(m_);
        return serviti_;
    }
    std::vector<std::string> scartati() {
        std::lock_guard<std::mutex> l(m_);
        return scartati_;
    }

 private:
    std::mutex m_;
    std::vector<std::string> serviti_, scartati_;
    std::vector<std::thread> threads_;
};

constexpr uint32_t A = 0x7f000002, B = 0x7f000003, C = 0x7f000004;

}  // namespace

TEST(HashQueueOrder, LoginsFirstThenTheAddressServedLeastRecently) {
    std::vector<std::unique_ptr<Tenitore>> tenitori;
    for (int i = 0; i < posti(); ++i) {
        tenitori.push_back(std::make_unique<Tenitore>());
        ASSERT_TRUE(tenitori.back()->preso());
    }
    Richieste r;
    r.accoda("registrazione A1", A, RichiestaHash::Registrazione);
    r.accoda("registrazione A2", A, RichiestaHash::Registrazione);
    r.accoda("login A1", A, RichiestaHash::Login);
    r.accoda("registrazione B1", B, RichiestaHash::Registrazione);
    r.accoda("login C1", C, RichiestaHash::Login);
    r.accoda("login A2", A, RichiestaHash::Login);
    // One place frees; each request gives its place back at once, so they
    // are served one at a time.
    tenitori.front()->lascia();
    r.attendi();
    // C, with one request, before A with four; then A's other login, since
    // logins go first; then B, never served, before A.
    const std::vector<std::string> atteso = {"login C1",         "login A1",         "login A2",
                                             "registrazione B1", "registrazione A1", "registrazione A2"};
    EXPECT_EQ(r.serviti(), atteso);
    EXPECT_TRUE(r.scartati().empty());
}

TEST(HashQueueOrder, AFullQueueTakesANewcomerInPlaceOfTheBusiestAddress) {
    std::vector<std::unique_ptr<Tenitore>> tenitori;
    for (int i = 0; i < posti(); ++i) tenitori.push_back(std::make_unique<Tenitore>());
    Richieste r;
    for (int i = 0; i < 32; ++i) r.accoda("A" + std::to_string(i), A, RichiestaHash::Login);
    // The newest of A's gives its place up to B's, which is served first.
    r.accoda("B", B, RichiestaHash::Login, true);
    const auto fine = std::chrono::steady_clock::now() + 1s;
    while (r.scartati().empty() && std::chrono::steady_clock::now() < fine) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.scartati(), std::vector<std::string>{"A31"});
    tenitori.front()->lascia();
    r.attendi();
    ASSERT_FALSE(r.serviti().empty());
    EXPECT_EQ(r.serviti().front(), "B");
    EXPECT_EQ(r.serviti().size(), 32u);
}

TEST(HashQueueOrder, AFullQueueOfAddressesServedLatelyTakesOneNotServedLately) {
    // Thirty-two addresses, each served once, the last most recently.
    auto indirizzo = [](int i) { return 0x7f000100u + static_cast<uint32_t>(i); };
    for (int i = 0; i < 32; ++i) {
        PostoHash posto(ChiaveIndirizzo::da_ipv4(indirizzo(i)), RichiestaHash::Login);
        ASSERT_TRUE(posto.preso());
    }
    std::vector<std::unique_ptr<Tenitore>> tenitori;
    for (int i = 0; i < posti(); ++i) tenitori.push_back(std::make_unique<Tenitore>());
    Richieste r;
    for (int i = 0; i < 32; ++i) r.accoda(std::to_string(i), indirizzo(i), RichiestaHash::Login);
    // Each holds one place of the queue; a newcomer takes the place of the
    // address served most recently, and is served first.
    r.accoda("nuovo", C, RichiestaHash::Login, true);
    const auto fine = std::chrono::steady_clock::now() + 1s;
    while (r.scartati().empty() && std::chrono::steady_clock::now() < fine) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.scartati(), std::vector<std::string>{"31"});
    // One more request of an address served as lately as the others finds
    // nobody behind it and is refused.
    r.accoda("di nuovo 5", indirizzo(5), RichiestaHash::Login, true);
    const auto fine2 = std::chrono::steady_clock::now() + 1s;
    while (r.scartati().size() < 2 && std::chrono::steady_clock::now() < fine2) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.scartati().size(), 2u);
    tenitori.front()->lascia();
    r.attendi();
    ASSERT_FALSE(r.serviti().empty());
    EXPECT_EQ(r.serviti().front(), "nuovo");
    // Then in the order the addresses were last served, the oldest first.
    ASSERT_GE(r.serviti().size(), 3u);
    EXPECT_EQ(r.serviti()[1], "0");
    EXPECT_EQ(r.serviti()[2], "1");
}
