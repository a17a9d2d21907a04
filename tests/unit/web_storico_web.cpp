// The dates of the history, read from the log's timestamps.
#include <gtest/gtest.h>

#include "storico_web.h"

namespace {

// The log writes day before month and without padding, so "1/2/2027" is the first of February and
// becomes 2027-02-01. Text that gives no date yields an empty string, not an error.
TEST(WebStorico, DaysFromLogTimestamps) {
    EXPECT_EQ(web::giorno_di("25/12/2026 Ora :(17:5:3)"), "2026-12-25");
    EXPECT_EQ(web::giorno_di("1/2/2027 Ora :(0:0:0)"), "2027-02-01");
    EXPECT_EQ(web::giorno_di(""), "");
    EXPECT_EQ(web::giorno_di("32/1/2026"), "");
    EXPECT_EQ(web::giorno_di("x/1/2026"), "");
}

// The readable form stops at the minutes, the ISO form keeps the seconds: 23:9:42 gives 23:09 and
// T23:09:42. Hour 25 and month 13 are refused, while midnight, 0:0:0, is a good time.
TEST(WebStorico, DatesAsPeopleWriteThemAndAsMachinesReadThem) {
    struct Caso {
        const char* log;
        const char* testo;
        const char* iso;
    };
    for (const Caso c :
         {Caso{"2/1/2027 Ora :(23:9:42)", "02/01/2027 23:09", "2027-01-02T23:09:42"},
          Caso{"31/12/2026 Ora :(0:0:0)", "31/12/2026 00:00", "2026-12-31T00:00:00"}, Caso{"", "", ""},
          Caso{"2/1/2027", "", ""}, Caso{"2/1/2027 Ora :(25:0:0)", "", ""}, Caso{"2/13/2027 Ora :(1:2:3)", "", ""},
          Caso{"2/1/2027 Ora :(1:2:3", "", ""}, Caso{"<b>/1/2027 Ora :(1:2:3)", "", ""}}) {
        const web::DataOra d = web::data_ora_di(c.log);
        EXPECT_EQ(d.testo, c.testo) << c.log;
        EXPECT_EQ(d.iso, c.iso) << c.log;
    }
}

}  // namespace
