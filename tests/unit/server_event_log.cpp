// Timestamps and the escaping of client text written to the event log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "event_log.h"

namespace {

long long utc(int anno, int mese, int giorno, int ora, int minuto, int secondo) {
    struct tm t {};
    t.tm_year = anno - 1900;
    t.tm_mon = mese - 1;
    t.tm_mday = giorno;
    t.tm_hour = ora;
    t.tm_min = minuto;
    t.tm_sec = secondo;
    return static_cast<long long>(timegm(&t));
}

TEST(DataNow, FormatsLocalTimeWithoutLeadingZeros) {
    setenv("TZ", "UTC", 1);
    tzset();
    char data[LUNG_DATA];
    formatta_data(data, sizeof data, utc(2016, 3, 5, 9, 7, 3));
    EXPECT_STREQ(data, "5/3/2016 Ora :(9:7:3)");
    formatta_data(data, sizeof data, utc(2015, 12, 31, 23, 59, 59));
    EXPECT_STREQ(data, "31/12/2015 Ora :(23:59:59)");
    DataNow(data);
    EXPECT_LE(std::string(data).size(), 26u);
}

TEST(TestoPerLog, EscapesControlBytesAndBackslash) {
    struct Caso {
        std::string in, out;
    };
    const Caso casi[] = {
        {"bob", "bob"},
        {"zz\nbob", "zz\\x0abob"},
        {"a\rb\tc", "a\\x0db\\x09c"},
        {"\033[2J", "\\x1b[2J"},
        {"x\\x0a", "x\\x5cx0a"},
        {"\x7f", "\\x7f"},
        {"caff\xc3\xa8", "caff\xc3\xa8"},
    };
    for (const Caso& c : casi) {
        char out[64];
        testo_per_log(out, sizeof out, c.in.c_str());
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(TestoPerLog, NeverCutsAnEscapeInHalfOrOverruns) {
    char out[6];
    testo_per_log(out, sizeof out, "ab\ncd");
    EXPECT_STREQ(out, "ab");
    testo_per_log(out, sizeof out, "abcdefgh");
    EXPECT_STREQ(out, "abcde");
}

}  // namespace
