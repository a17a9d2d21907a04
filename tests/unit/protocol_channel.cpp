// The shared channel's sends and its reads with a deadline, over a socket
// pair (the bytes of the messages are protocol_messaggi.cpp's).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "channel.h"
#include "protocol.h"
#include "scripted_server.h"

namespace {

using namespace std::chrono_literals;

// Runs the channel's functions over real local sockets. The fixture opens a connected stream pair;
// each test writes to or closes end 1, reads from end 0 and checks the outcome that leggi_esatti
// returns: full read, expired deadline, closed peer or stop. The last test does without the
// fixture and points connetti at a scripted listener.
class ChannelReads : public testing::Test {
 protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd_), 0); }
    void TearDown() override {
        for (int& fd : fd_)
            if (fd >= 0) close(fd);
    }
    std::size_t letti_ = 0;
    char buf_[8] = {};
    // -1 means not open. A test that closes an end itself must put -1 back, or TearDown would
    // close the same number twice.
    int fd_[2] = {-1, -1};
};

TEST_F(ChannelReads, ExactBytesArriveInPieces) {
    ASSERT_TRUE(protocol::invia_tutto(fd_[1], "ab", 2));
    ASSERT_TRUE(protocol::invia_tutto(fd_[1], "c", 1));
    EXPECT_EQ(protocol::leggi_esatti(fd_[0], buf_, 3, letti_, protocol::Orologio::now() + 5s), protocol::Esito::Fatto);
    EXPECT_EQ(std::string(buf_, letti_), "abc");
}

TEST_F(ChannelReads, ShortOfBytesTheDeadlineEndsTheRead) {
    ASSERT_TRUE(protocol::invia_tutto(fd_[1], "ab", 2));
    EXPECT_EQ(protocol::leggi_esatti(fd_[0], buf_, 3, letti_, protocol::Orologio::now() + 50ms),
              protocol::Esito::Scaduta);
    // A read that fails still reports how many bytes it had received, here 2 of the 3 asked for.
    EXPECT_EQ(letti_, 2u);
}

TEST_F(ChannelReads, AClosedPeerEndsTheRead) {
    close(fd_[1]);
    fd_[1] = -1;
    EXPECT_EQ(protocol::leggi_esatti(fd_[0], buf_, 1, letti_, protocol::Orologio::now() + 5s), protocol::Esito::Chiusa);
}

TEST_F(ChannelReads, AReadableStopDescriptorEndsTheWaitAtOnce) {
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(write(stop[1], "x", 1), 1);
    // The socket has no data and the deadline is a minute away, so only the byte already waiting
    // in the pipe can end this read.
    EXPECT_EQ(protocol::leggi_esatti(fd_[0], buf_, 1, letti_, protocol::Orologio::now() + 60s, stop[0]),
              protocol::Esito::Fermata);
    close(stop[0]);
    close(stop[1]);
}

// Connects from the chosen loopback address, and gives -1 once nothing listens.
TEST(ChannelConnect, FromAChosenAddressThenRefused) {
    auto ascolto = std::make_unique<testsupport::ScriptedServer>();
    protocol::Destinazione dove;
    dove.porta = ascolto->port();
    dove.da = "127.0.0.2";
    int fd = protocol::connetti(dove);
    ASSERT_GE(fd, 0);
    const int accettato = ascolto->accept_one();
    ASSERT_GE(accettato, 0);
    EXPECT_EQ(ascolto->peer_address(accettato), "127.0.0.2");
    close(fd);
    // Destroying the listener leaves dove.porta naming a port where nothing answers.
    ascolto.reset();

    dove.da.clear();
    EXPECT_EQ(protocol::connetti(dove), -1);
    dove.da = "not an address";
    EXPECT_EQ(protocol::connetti(dove), -1);
}

}  // namespace
