/*
 * Splits a database URL into scheme, user part, password and remainder, and uses that split to
 * hide passwords. Split does the parsing for RedactUrl, UrlSecrets and HasAmbiguousUserPart, so
 * the three agree on where the password lies. RedactUrl rewrites the URL itself, while UrlSecrets
 * returns the strings that ScrubSecrets then removes from other text, such as an error message
 * quoting the URL. No state is kept between calls, and text without a scheme passes through as a
 * plain location.
 */
#include "journal/url_secrets.h"

#include <algorithm>
#include <cctype>

namespace journal {

namespace {

constexpr const char* kHidden = "***";
// Shorter runs would match ordinary words by chance. A secret below this length is matched only as
// a whole.
constexpr std::size_t kShortestPiece = 4;

// Where the part after "://" begins; npos without a scheme.
std::size_t AfterScheme(const std::string& url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return std::string::npos;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::string::npos;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string::npos;
    }
    return colon + 3;
}

// Returns -1 for a character that is no hex digit, which callers test before using the value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded; a broken escape is kept as it is.
std::string Decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must exist and be valid. "%40" gives 4 * 16 + 0 = 64, which is '@', and the
        // index then skips the two digits.
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A user name as libpq reads it unchanged: no character that ends or
// splits the user part, no broken escape.
bool CleanUser(const std::string& user) {
    for (std::size_t i = 0; i < user.size(); ++i) {
        const char c = user[i];
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == '[' || c == ']' || c == ':')
            return false;
        if (c == '%' &&
            (i + 2 >= user.size() || HexValue(user[i + 1]) < 0 || HexValue(user[i + 2]) < 0))
            return false;
    }
    return true;
}

// When url is false, the other fields keep their defaults. The user fields mean something only
// when hasUser is set.
struct Parts {
    bool url = false;
    std::string scheme;   // with "://"
    bool hasUser = false; // an '@' ends a user part
    std::string userinfo; // up to the last '@'
    std::string user;     // its part before the first ':'
    bool hasPassword = false;
    std::string password;
    bool cleanUser = false;
    std::string rest; // after the last '@' (or all after the scheme)
};

Parts Split(const std::string& url) {
    Parts p;
    const std::size_t start = AfterScheme(url);
    if (start == std::string::npos) return p;
    p.url = true;
    p.scheme = url.substr(0, start);
    const std::string tail = url.substr(start);
    // The last '@': whatever a password holds, the host comes after it.
    const std::size_t at = tail.rfind('@');
    if (at == std::string::npos) {
        p.rest = tail;
        return p;
    }
    p.hasUser = true;
    p.userinfo = tail.substr(0, at);
    p.rest = tail.substr(at + 1);
    const std::size_t colon = p.userinfo.find(':');
    // Without a ':' the position is npos, and substr then takes the whole user part.
    p.user = p.userinfo.substr(0, colon);
    if (colon != std::string::npos) {
        p.hasPassword = true;
        p.password = p.userinfo.substr(colon + 1);
    }
    p.cleanUser = CleanUser(p.user);
    return p;
}

// The values of password= parameters in the query, as written.
std::vector<std::string> QueryPasswords(const std::string& rest) {
    std::vector<std::string> values;
    const std::size_t q = rest.find('?');
    if (q == std::string::npos) return values;
    std::size_t pos = q + 1;
    while (pos <= rest.size()) {
        // A missing '&' gives npos, which the minimum turns into the end of the string; pos then
        // moves past the size and ends the loop.
        const std::size_t end = std::min(rest.find('&', pos), rest.size());
        const std::string pair = rest.substr(pos, end - pos);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos && Decoded(pair.substr(0, eq)) == "password")
            values.push_back(pair.substr(eq + 1));
        pos = end + 1;
    }
    return values;
}

// Walks the pairs as QueryPasswords does but copies them through, keeping each key as written and
// replacing only the value.
std::string RedactQuery(const std::string& rest) {
    const std::size_t q = rest.find('?');
    if (q == std::string::npos) return rest;
    std::string out = rest.substr(0, q + 1);
    std::size_t pos = q + 1;
    bool first = true;
    // The test includes equality so that an empty pair after a trailing '&' is still visited;
    // otherwise that '&' would be missing from the result.
    while (pos <= rest.size()) {
        const std::size_t end = std::min(rest.find('&', pos), rest.size());
        const std::string pair = rest.substr(pos, end - pos);
        const std::size_t eq = pair.find('=');
        if (!first) out += '&';
        first = false;
        // The key is decoded for the comparison, so "pass%77ord=x" is hidden too.
        if (eq != std::string::npos && Decoded(pair.substr(0, eq)) == "password")
            out += pair.substr(0, eq + 1) + kHidden;
        else
            out += pair;
        pos = end + 1;
    }
    return out;
}

} // namespace

bool HasUrlScheme(const std::string& location) {
    return AfterScheme(location) != std::string::npos;
}

bool HasAmbiguousUserPart(const std::string& url) {
    const Parts p = Split(url);
    return p.hasUser && p.userinfo.find_first_of("/@") != std::string::npos;
}

std::string RedactUrl(const std::string& url) {
    const Parts p = Split(url);
    if (!p.url) return url;
    std::string out = p.scheme;
    if (p.hasUser) {
        if (!p.cleanUser)
            out += kHidden;
        else
            out += p.user + (p.hasPassword ? std::string(":") + kHidden : std::string());
        out += '@';
    }
    return out + RedactQuery(p.rest);
}

std::vector<std::string> UrlSecrets(const std::string& url) {
    const Parts p = Split(url);
    std::vector<std::string> secrets;
    // A message may quote a secret as written or decoded, so both forms are kept when they differ:
    // "p%40ss" also adds "p@ss". Empty values are dropped.
    auto add = [&](const std::string& s) {
        if (s.empty()) return;
        secrets.push_back(s);
        const std::string d = Decoded(s);
        if (d != s) secrets.push_back(d);
    };
    if (!p.url) return secrets;
    if (p.hasUser && !p.cleanUser)
        add(p.userinfo);
    else if (p.hasPassword)
        add(p.password);
    for (const std::string& v : QueryPasswords(p.rest))
        add(v);
    return secrets;
}

// Scans from left to right and, at each position, replaces the longest run found in any secret.
// With the secret "hunter2", "host nter2x" becomes "host ***x": the run grows from "nter" to
// "nter2" and stops at 'x'.
std::string ScrubSecrets(const std::string& text, const std::vector<std::string>& secrets) {
    if (secrets.empty()) return text;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The longest run from here that lies inside a secret: if a run is
        // in none, no longer one from here is either.
        std::size_t longest = 0;
        for (const std::string& secret : secrets) {
            const std::size_t shortest = std::min(kShortestPiece, secret.size());
            std::size_t n = shortest;
            while (i + n <= text.size() && n <= secret.size() &&
                   secret.find(text.data() + i, 0, n) != std::string::npos)
                ++n;
            // The loop leaves n one past the last length that matched, so n - 1 is the run's
            // length; it falls below shortest when not even the first try matched.
            if (n - 1 >= shortest) longest = std::max(longest, n - 1);
        }
        if (longest > 0) {
            out += kHidden;
            i += longest;
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace journal
