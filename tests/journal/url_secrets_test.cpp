// A URL's password as the messages may show it: hidden in the URL itself, and
// every piece of it scrubbed from what libpq says, as written or decoded.
#include <gtest/gtest.h>

#include "journal/url_secrets.h"

namespace {

TEST(UrlSecrets, TheURLIsShownWithoutItsPassword) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://hive:pw@db:5432/hive", "postgresql://hive:***@db:5432/hive"},
        {"postgresql://hive@db/hive", "postgresql://hive@db/hive"},
        {"postgres://db/hive?sslmode=off&password=pw",
         "postgres://db/hive?sslmode=off&password=***"},
        {"postgresql://hive:a/b@c@db/hive", "postgresql://hive:***@db/hive"},
        // A user part that cannot be read cleanly is hidden whole.
        {"postgresql://hi/ve:pw@db/hive", "postgresql://***@db/hive"},
        {"postgresq://hive:pw@db/hive", "postgresq://hive:***@db/hive"},
        {"/data/journal.sqlite", "/data/journal.sqlite"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(journal::RedactUrl(c.url), c.shown) << c.url;
}

TEST(UrlSecrets, EveryPieceOfThePasswordIsScrubbedAndNothingElse) {
    const struct {
        const char* url;
        const char* said;
        const char* shown;
    } cases[] = {
        {"postgresql://hive:Top%SECRET@h/db", "invalid percent-encoded token: \"Top%SECRET\"",
         "invalid percent-encoded token: \"***\""},
        {"postgresql://hive:ab@cdSECRET@h/db", "could not translate host name \"cdSECRET@h\"",
         "could not translate host name \"***@h\""},
        {"postgresql://hive:p%40ssw0rd@h/db", "password \"p@ssw0rd\" and \"p%40ssw0rd\"",
         "password \"***\" and \"***\""},
        {"postgresql://hive:xyz123@h/db", "connection refused", "connection refused"},
        // A short password is scrubbed whole; pieces shorter than four stay.
        {"postgresql://hive:ab@h/db", "a b ab abc", "a b *** ***c"},
        {"postgresql://hive:longpassword@h/db", "lon word pass", "lon *** ***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(journal::ScrubSecrets(c.said, journal::UrlSecrets(c.url)), c.shown) << c.url;
}

} // namespace
