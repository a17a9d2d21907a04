// Timestamps and the escaping of client text written to the event log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "event_log.h"

namespace {

// Turns a calendar date in UTC into epoch seconds. struct tm counts years from 1900 and months
// from 0, so utc(2016, 3, 5, 9, 7, 3) stores year 116 and month 2. timegm takes the fields as UTC
// whatever TZ says, where mktime would shift the result by the zone of the host.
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
    // The expected texts are in local time, so the zone is pinned to UTC first; tzset makes the C
    // library take the new value. The setting stays in force for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    char data[LUNG_DATA];
    formatta_data(data, sizeof data, utc(2016, 3, 5, 9, 7, 3));
    EXPECT_STREQ(data, "5/3/2016 Ora :(9:7:3)");
    // Two digits in every field but the year give the longest text for a four-digit year: 26
    // characters.
    formatta_data(data, sizeof data, utc(2015, 12, 31, 23, 59, 59));
    EXPECT_STREQ(data, "31/12/2015 Ora :(23:59:59)");
    // DataNow formats the current time, which the test can't predict, so it checks the length
    // against those 26 characters.
    DataNow(data);
    EXPECT_LE(std::string(data).size(), 26u);
}

// The backslash is escaped too, as \x5c. Otherwise a client that types the four characters \x0a
// would leave the same text in the log as one that sends a real newline.
TEST(TestoPerLog, EscapesControlBytesAndBackslash) {
    struct Caso {
        std::string in, out;
    };
    const Caso casi[] = {
        {"bob", "bob"},          {"zz\nbob", "zz\\x0abob"}, {"a\rb\tc", "a\\x0db\\x09c"},     {"\033[2J", "\\x1b[2J"},
        {"x\\x0a", "x\\x5cx0a"}, {"\x7f", "\\x7f"},         {"caff\xc3\xa8", "caff\xc3\xa8"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.in);
        char out[64];
        testo_per_log(out, sizeof out, c.in.c_str());
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// Every byte that is not printable ASCII or part of a well-formed printable
// UTF-8 character is written as \xNN; printable characters of any script stay.
TEST(TestoPerLog, EscapesEverythingThatIsNotPrintableText) {
    struct Caso {
        const char* nome;
        std::string in, out;
    };
    // Some literals are split because a C++ hex escape takes in all hex digits that follow:
    // "\x9b2J" in one piece would read 9b2 as one number. A rejected character is escaped byte by
    // byte, so the three bytes of U+2028 become 12 characters, while in "\xe2(x" the ASCII after
    // the bad lead byte stays as it is.
    const Caso casi[] = {
        {"accented and other scripts", "caff\xc3\xa8 \xd0\xb0\xe6\x97\xa5\xf0\x9f\x98\x80",
         "caff\xc3\xa8 \xd0\xb0\xe6\x97\xa5\xf0\x9f\x98\x80"},
        {"C1 control CSI",
         "a\xc2\x9b"
         "2J",
         "a\\xc2\\x9b2J"},
        {"next line U+0085",
         "a\xc2\x85"
         "b",
         "a\\xc2\\x85b"},
        {"line separator U+2028",
         "a\xe2\x80\xa8"
         "b",
         "a\\xe2\\x80\\xa8b"},
        {"paragraph separator U+2029",
         "a\xe2\x80\xa9"
         "b",
         "a\\xe2\\x80\\xa9b"},
        {"right-to-left override",
         "\xe2\x80\xae"
         "abc",
         "\\xe2\\x80\\xaeabc"},
        {"right-to-left isolate",
         "\xe2\x81\xa7"
         "x",
         "\\xe2\\x81\\xa7x"},
        {"arabic letter mark",
         "\xd8\x9c"
         "x",
         "\\xd8\\x9cx"},
        {"zero-width space",
         "a\xe2\x80\x8b"
         "b",
         "a\\xe2\\x80\\x8bb"},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "x",
         "\\xef\\xbb\\xbfx"},
        {"stray continuation byte",
         "a\x80"
         "b",
         "a\\x80b"},
        {"lone lead byte", "a\xc3", "a\\xc3"},
        {"lead byte then ASCII", "\xe2(x", "\\xe2(x"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"invalid bytes", "\xff\xfe", "\\xff\\xfe"},
        {"no-break space stays",
         "a\xc2\xa0"
         "b",
         "a\xc2\xa0"
         "b"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        char out[256];
        testo_per_log(out, sizeof out, c.in.c_str());
        EXPECT_EQ(out, c.out) << c.nome;
    }
}

// A client's text shows at most 64 bytes of the original and at most 160
// bytes once escaped, cut at a character boundary, followed by the cut mark.
TEST(TestoPerLog, LongTextIsCutAtACharacterAndMarked) {
    struct Caso {
        const char* nome;
        std::string in, out;
    };
    const std::string e = "\xc3\xa8";
    // Each escape takes four characters, so 40 of them fill the 160 byte limit exactly.
    std::string escapes40;
    for (int k = 0; k < 40; ++k) escapes40 += "\\x01";
    // Either limit can cut first. Of 1000 control bytes, 64 would need 256 characters, so the 160
    // limit stops them at 40. In the last case 39 escapes take 156 characters and U+2028 needs 12
    // more, so it is dropped whole although one of its escapes would still fit. The mark can't be
    // mistaken for client text, whose backslashes come out as \x5c.
    const Caso casi[] = {
        {"64 bytes fit", std::string(64, 'a'), std::string(64, 'a')},
        {"65 bytes are cut", std::string(65, 'a'), std::string(64, 'a') + "\\..."},
        {"a character across byte 64 is left out whole", std::string(63, 'a') + e, std::string(63, 'a') + "\\..."},
        {"a character ending at byte 64 stays", std::string(62, 'a') + e + "z", std::string(62, 'a') + e + "\\..."},
        {"1000 control bytes: 40 escapes", std::string(1000, '\x01'), escapes40 + "\\..."},
        {"an escaped character is never split", std::string(39, '\x01') + "\xe2\x80\xa8" + "b",
         escapes40.substr(0, 39 * 4) + "\\..."},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        char out[512];
        testo_per_log(out, sizeof out, c.in.c_str());
        EXPECT_EQ(out, c.out) << c.nome;
        // The mark comes on top of the limit for escaped text, so the bound is the sum of the two.
        EXPECT_LE(std::string(out).size(), LOG_MAX_SCRITTI + std::string(LOG_SEGNO_TAGLIO).size()) << c.nome;
    }
}

// Six bytes hold five characters and the terminator. After "ab" three are left, too few for the
// four of \x0a, so the text ends there and "cd" is not pulled forward. When the small buffer is
// what cuts the text, no cut mark is added.
TEST(TestoPerLog, NeverCutsAnEscapeInHalfOrOverruns) {
    char out[6];
    testo_per_log(out, sizeof out, "ab\ncd");
    EXPECT_STREQ(out, "ab");
    testo_per_log(out, sizeof out, "abcdefgh");
    EXPECT_STREQ(out, "abcde");
}

}  // namespace
