// Malformed PostgreSQL URLs (and mistyped ones), each with a password that
// holds kSecret: none may ever show a piece of it, whatever libpq makes of
// it. Port 1 on the loopback: nothing answers there, so a URL libpq does
// read fails at once.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline constexpr const char* kSecret = "SECRET";

struct UrlWithPassword {
    const char* what;
    std::string url;
};

inline std::vector<UrlWithPassword> UrlsWithPasswords() {
    return {
        {"a broken percent escape", "postgresql://hive:Top%SECRET@127.0.0.1:1/hivej"},
        {"an unclosed IPv6 bracket", "postgresql://hive:TopSECRET@[::1:55510/hivej"},
        {"a slash in the password", "postgresql://hive:ab/cdSECRET@127.0.0.1:1/hivej"},
        {"an at sign in the password", "postgresql://hive:ab@cdSECRET@127.0.0.1:1/hivej"},
        {"an escaped at sign", "postgresql://hive:ab%40cdSECRET@127.0.0.1:1/hivej"},
        {"a password parameter", "postgres://127.0.0.1:1/hivej?password=xSECRETx&sslmode=off"},
        {"a bad port", "postgresql://hive:xSECRETx@127.0.0.1:port/hivej"},
        {"a mistyped scheme", "postgresq://hive:xSECRETx@127.0.0.1:1/hivej"},
        {"a password in the user part", "postgresql://hive/SECRET:x@127.0.0.1:1/hivej"},
    };
}

} // namespace testing_support
