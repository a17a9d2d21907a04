// The port argument shared by the server, the client and the bot.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "port.h"

namespace {

struct Caso {
    std::string testo;
    bool valido;
    std::uint16_t porta;  // when valido
};

TEST(ParsePort, AcceptsOnlyDecimalDigitsFromOneTo65535) {
    // Leading zeros change neither the base nor the limit: 05000 is 5000, not octal 2560, and a
    // long run of zeros is no overflow. Cut to 16 bits, 70000 would pass as 4464.
    const Caso casi[] = {
        {"1", true, 1},
        {"5000", true, 5000},
        {"65535", true, 65535},
        {"05000", true, 5000},
        {"0000000000000000000000005000", true, 5000},
        {"", false, 0},
        {"0", false, 0},
        {"00", false, 0},
        {"65536", false, 0},
        {"70000", false, 0},
        {"99999", false, 0},
        {"4294967297", false, 0},            // 2^32 + 1: no wrap-around to 1
        {"18446744073709551617", false, 0},  // 2^64 + 1
        {"-1", false, 0},
        {"-5000", false, 0},
        {"+5000", false, 0},
        {" 5000", false, 0},
        {"\t5000", false, 0},
        {"5000 ", false, 0},
        {"5000\n", false, 0},
        {"5000x", false, 0},
        {"127.0.0.1", false, 0},
        {"5000.0", false, 0},
        {"0x1388", false, 0},
        {"abc", false, 0},
        {"porta", false, 0},
        {"5e3", false, 0},
        {"\xef\xbc\x95", false, 0},  // a full-width digit five
    };
    for (const Caso& c : casi) {
        // The quotes make an empty text or a blank at either end visible in a failure message.
        SCOPED_TRACE("'" + c.testo + "'");
        // Set again for each row, to a port no valid row expects, so that an accepted text which
        // writes nothing fails too.
        std::uint16_t porta = 4242;
        EXPECT_EQ(protocol::parse_port(c.testo.c_str(), porta), c.valido);
        EXPECT_EQ(porta, c.valido ? c.porta : 4242) << "a refused text must leave the port as it was";
    }
}

TEST(ParsePort, NullIsRefused) {
    // Not zero, so that a refusal which clears the port would fail.
    std::uint16_t porta = 7;
    EXPECT_FALSE(protocol::parse_port(nullptr, porta));
    EXPECT_EQ(porta, 7);
}

}  // namespace
