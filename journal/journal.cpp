/*
 * Everything about the journal that does not depend on where it is stored. Journal::Open sorts a
 * location into PostgreSQL, refused URL or SQLite and hands it to the matching backend, whose
 * virtual ForEach and StoredBands then feed Entries and Bands here. The rest are conversions that
 * keep no state: times, colony numbers, kinds and magnitudes to and from the form the journal
 * holds. The functions in detail check or normalise values and throw Error with its parts, from
 * which PartsText builds what().
 */
#include "journal/journal.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "journal/backend.h"
#include "journal/url_secrets.h"

namespace journal {

namespace {

// The parts by name, for what(): a log line or a test's failure, never a
// sentence for the user (journaltext says the failure in the program's language).
const char* ActionName(Error::Action action) {
    switch (action) {
    case Error::Action::Open:
        return "open";
    case Error::Action::Create:
        return "create";
    case Error::Action::Update:
        return "update";
    case Error::Action::Read:
        return "read";
    case Error::Action::Write:
        return "write";
    case Error::Action::Connect:
        return "connect";
    }
    // Reached only by a value outside the enumeration; with no default label above, a compiler can
    // warn when a new action has no case.
    return "open";
}

const char* FactName(Error::Fact fact) {
    using F = Error::Fact;
    switch (fact) {
    case F::None:
        return "";
    case F::NoLocation:
        return "no-location";
    case F::NoJournal:
        return "no-journal";
    case F::Directory:
        return "directory";
    case F::ForeignDatabase:
        return "foreign-database";
    case F::NoSchemaVersion:
        return "no-schema-version";
    case F::NewerSchema:
        return "newer-schema";
    case F::DamagedFile:
        return "damaged-file";
    case F::DamagedEntry:
        return "damaged-entry";
    case F::UnknownKind:
        return "unknown-kind";
    case F::OpenedReadOnly:
        return "opened-read-only";
    case F::DiskMayBeFull:
        return "disk-may-be-full";
    case F::BadMagnitudes:
        return "bad-magnitudes";
    case F::BadFit:
        return "bad-fit";
    case F::EmptyColony:
        return "empty-colony";
    case F::NotAFile:
        return "not-a-file";
    case F::UnreadableUrl:
        return "unreadable-url";
    case F::UnknownUrl:
        return "unknown-url";
    case F::ForeignLink:
        return "foreign-link";
    case F::NoSuchEvent:
        return "no-such-event";
    case F::BadEvent:
        return "bad-event";
    case F::BadBand:
        return "bad-band";
    case F::NoLibPq:
        return "no-libpq";
    case F::OldLibPq:
        return "old-libpq";
    }
    return "";
}

// "journal open /data/journal.sqlite: newer-schema 7", "journal write
// /data/journal.sqlite: disk I/O error": the action, the journal, the fact
// with its number, and the detail as SQLite, libpq or the system gave it.
std::string PartsText(Error::Action action, Error::Fact fact, const std::string& where,
                      const std::string& detail, std::int64_t number) {
    std::string text = std::string("journal ") + ActionName(action);
    if (!where.empty()) text += " " + where;
    text += ":";
    if (fact != Error::Fact::None) text += std::string(" ") + FactName(fact);
    // Zero stands for "no number", so an id or version of 0 does not show in the text.
    if (number != 0) text += " " + std::to_string(number);
    if (!detail.empty()) text += (fact != Error::Fact::None ? ": " : " ") + detail;
    return text;
}

} // namespace

// The base class is initialised before the members, so PartsText reads where and detail while they
// are still whole; the moves come after.
Error::Error(Reason reason, Action action, Fact fact, std::string where, std::string detail,
             std::int64_t number)
    : std::runtime_error(PartsText(action, fact, where, detail, number)), reason_(reason),
      action_(action), fact_(fact), where_(std::move(where)), detail_(std::move(detail)),
      number_(number) {}

Error::Error(Reason reason, const std::string& message)
    : std::runtime_error(message), reason_(reason), detail_(message) {}

std::vector<Entry> Journal::Entries(const Query& query) {
    // The visitor gets a reference to a const entry, so each one is copied. If the reading throws,
    // the entries gathered so far are lost with the exception.
    std::vector<Entry> entries;
    ForEach(query, [&](const Entry& e) { entries.push_back(e); });
    return entries;
}

// Works on a copy of the kept bands and takes out each one it matches. With defaults A, B and kept
// B', C the result is A, B', C: B' takes the default's place, and C, matched by no default,
// follows.
std::vector<Band> Journal::Bands(const std::vector<Band>& defaults) {
    std::vector<Band> kept = StoredBands();
    std::vector<Band> bands;
    for (const Band& d : defaults) {
        const auto k =
            std::find_if(kept.begin(), kept.end(), [&](const Band& b) { return b.name == d.name; });
        if (k == kept.end()) {
            bands.push_back(d);
        } else {
            bands.push_back(*k);
            // Must come after the copy above, because erasing invalidates k. What is still in kept
            // after the loop is exactly the bands without a default.
            kept.erase(k);
        }
    }
    bands.insert(bands.end(), kept.begin(), kept.end());
    return bands;
}

std::unique_ptr<Journal> Journal::Open(const std::string& location, OpenMode mode) {
    if (location.empty())
        throw Error(Error::Reason::NotFound, Error::Action::Open, Error::Fact::NoLocation, "");
    // The order of the tests matters: PostgreSQL URLs first, then URLs of other schemes, and what
    // remains is taken as a file path or a "file:" URI.
    if (IsPostgresLocation(location)) {
        // libpq would take a piece of such a password for the host and look it up.
        if (HasAmbiguousUserPart(location))
            throw Error(Error::Reason::Other, Error::Action::Open, Error::Fact::UnreadableUrl,
                        DescribeLocation(location));
        return detail::OpenPostgres(location, mode);
    }
    // A mistyped scheme is no file name: its password would be shown as one.
    if (IsUnknownUrl(location))
        throw Error(Error::Reason::NotFound, Error::Action::Open, Error::Fact::UnknownUrl,
                    DescribeLocation(location));
    return detail::OpenSqlite(location, mode);
}

std::string DefaultLocation(const std::string& appDir) {
    // Without a directory the name is relative, so it resolves against the working directory. The
    // slash test below keeps "/data/" from becoming "/data//journal.sqlite".
    if (appDir.empty()) return "journal.sqlite";
    return appDir.back() == '/' ? appDir + "journal.sqlite" : appDir + "/journal.sqlite";
}

std::string DescribeLocation(const std::string& location) {
    if (IsPostgresLocation(location)) return detail::DescribePostgresUrl(location);
    if (IsUnknownUrl(location)) return RedactUrl(location);
    return location;
}

bool IsUnknownUrl(const std::string& location) {
    return HasUrlScheme(location) && !IsPostgresLocation(location) &&
           location.rfind("file:", 0) != 0;
}

bool IsPostgresLocation(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

// Accepts spaces, one sign and then digits to the end: " +07" gives 7, while "7 ", "7a" and "+"
// give nullopt. "-5" parses but fails the range test at the end.
std::optional<std::int32_t> ColonyNumberOf(const std::string& colonyText) {
    std::size_t i = 0;
    while (i < colonyText.size() && colonyText[i] == ' ')
        ++i;
    bool negative = false;
    if (i < colonyText.size() && (colonyText[i] == '+' || colonyText[i] == '-')) {
        negative = colonyText[i] == '-';
        ++i;
    }
    if (i == colonyText.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < colonyText.size(); ++i) {
        const char c = colonyText[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Stops long before the value could overflow, however many digits follow. Leading zeros do
        // not count towards it, so "0007" is still 7.
        if (value > 1000) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < 1 || value > 200) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil), so no time zone or locale takes part.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down. January
    // of year 0 arrives here as -1 and must land in era -1 with yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The -3 is converted to unsigned and wraps, but the sum wraps back to m - 3, so March is 0
    // and February 11.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, through the same March-based year. Day 0 gives doe 135080, yoe
// 369, doy 306 and mp 10, hence 1 January, and the last line moves 1969 on to 1970.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: for doe 146096 it makes the dividend 145999 and the year 399, where 146000 would
    // give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly n digits, with no sign or space allowed. After a failure out may hold part of a
// number, so callers must not use it; n has to stay small enough for unsigned (4 at most here).
bool Digits(const std::string& s, std::size_t pos, std::size_t n, unsigned& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

} // namespace

std::string FormatTime(std::int64_t timeMs) {
    std::int64_t days = timeMs / 86400000;
    std::int64_t rest = timeMs % 86400000;
    // The remainder of a negative time is negative, so a day is borrowed. -1 ms becomes day -1
    // with 86399999 ms left: 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    const auto ms = static_cast<int>(rest % 1000);
    const auto s = static_cast<int>(rest / 1000 % 60);
    const auto mi = static_cast<int>(rest / 60000 % 60);
    const auto h = static_cast<int>(rest / 3600000);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(y), m, d, h, mi, s, ms);
    return buf;
}

std::optional<std::int64_t> ParseTime(const std::string& text) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The length test comes before text[4] and text[7] are read, and short-circuiting keeps them
    // within the text.
    if (!Digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, mo) ||
        text[7] != '-' || !Digits(text, 8, 2, d))
        return std::nullopt;
    std::size_t pos = 10;
    // A time needs at least hours and minutes. In "2026-05-01T12:34" pos is 10, the hour starts at
    // 11, the colon is at 13 and the minutes at 14, so pos moves on to 16.
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        if (!Digits(text, pos + 1, 2, h) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !Digits(text, pos + 4, 2, mi))
            return std::nullopt;
        pos += 6;
        if (pos < text.size() && text[pos] == ':') {
            if (!Digits(text, pos + 1, 2, s)) return std::nullopt;
            pos += 3;
            if (pos < text.size() && text[pos] == '.') {
                // Exactly three digits: ".5" fails here, and a fourth digit is left over for the
                // end-of-text test to refuse.
                if (!Digits(text, pos + 1, 3, ms)) return std::nullopt;
                pos += 4;
            }
        }
    }
    // Accepted after a bare date as well. An offset such as "+02:00" is left over and makes the
    // text invalid.
    if (pos < text.size() && text[pos] == 'Z') ++pos;
    if (pos != text.size()) return std::nullopt;
    static const unsigned kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is checked before it indexes the table; month 0 would otherwise read outside it.
    // February has 29 days there, so the leap year is tested separately.
    if (mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] || (mo == 2 && d == 29 && !leap) ||
        h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const std::int64_t days = DaysFromCivil(y, mo, d);
    // days is 64 bits wide and carries the whole sum with it. "1970-01-02T01:00" gives (1 * 24 +
    // 1) * 60 * 60000 = 90000000.
    return ((days * 24 + h) * 60 + mi) * 60000 + static_cast<std::int64_t>(s) * 1000 + ms;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    // This is the wall clock, which can be set back, so a later call may return a smaller time.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

float MagnitudeAsFloat(double value) {
    // Past the largest binary32, a cast is undefined; round as IEEE 754 does:
    // up to half a unit beyond it is that, from there on infinity.
    if (std::isfinite(value) && std::abs(value) > static_cast<double>(FLT_MAX)) {
        // The midpoint between FLT_MAX (2^128 - 2^104) and 2^128. A value exactly on it goes to
        // infinity, as ties to even requires, hence the strict comparison below.
        const double half = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
        const float limit = std::abs(value) < half ? FLT_MAX : HUGE_VALF;
        return std::signbit(value) ? -limit : limit;
    }
    // NaN and the infinities also come this way and keep their nature in the cast.
    return static_cast<float>(value);
}

// Works on its own copy. Applying it twice changes nothing more, since a binary32 converts to
// double and back exactly.
Entry AsStored(Entry entry) {
    for (double& m : entry.magnitudes)
        m = StoredMagnitude(m);
    return entry;
}

const char* KindName(Kind kind) {
    return kind == Kind::Reference ? "reference" : "recording";
}

namespace {

// Indexed by the enumerator's value, so the order must follow EventKind. The assertion below
// compares only the counts; two names swapped would still compile.
constexpr const char* kEventKindNames[] = {"swarm-preparation", "queenless",  "toot", "quack",
                                           "silence",           "disturbance"};
static_assert(std::size(kEventKindNames) == kEventKinds.size());

} // namespace

const char* EventKindName(EventKind kind) {
    return kEventKindNames[static_cast<std::size_t>(kind)];
}

std::optional<EventKind> EventKindFromName(const std::string& name) {
    // Searches through EventKindName, so both directions share one table. The match is exact,
    // including case.
    for (const EventKind k : kEventKinds)
        if (name == EventKindName(k)) return k;
    return std::nullopt;
}

namespace detail {

// For names read back from the journal: an unknown one is an Error of reason Damaged here, where
// EventKindFromName merely returns nullopt.
EventKind EventKindFromStored(const std::string& name, const std::string& where) {
    if (const auto k = EventKindFromName(name)) return *k;
    throw Error(Error::Reason::Damaged, Error::Action::Read, Error::Fact::UnknownKind, where);
}

void CheckEvent(const Event& event, const std::string& where) {
    // An end equal to the start passes, as an instant event has it.
    if (event.colony.empty() || event.endMs < event.startMs)
        throw Error(Error::Reason::Other, Error::Action::Write, Error::Fact::BadEvent, where);
}

void CheckBands(const std::vector<Band>& bands, const std::string& where) {
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const Band& b = bands[i];
        bool twice = false;
        // Compares only with the bands before this one, so the second of two equal names is the
        // one that fails. An empty list passes.
        for (std::size_t k = 0; k < i; ++k)
            twice = twice || bands[k].name == b.name;
        // Written so that a NaN fails too.
        if (b.name.empty() || twice || !(b.lowHz < b.highHz))
            throw Error(Error::Reason::Other, Error::Action::Write, Error::Fact::BadBand, where);
    }
}

std::vector<std::int64_t> SortedEntryIds(std::vector<std::int64_t> ids) {
    // unique drops only equal neighbours, so the sort has to come first: 5, 2, 5 becomes 2, 5, 5
    // and then 2, 5.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void SortColoniesForList(std::vector<ColonySummary>& list) {
    std::stable_sort(list.begin(), list.end(), [](const ColonySummary& a, const ColonySummary& b) {
        // Numbered colonies come first, then by number, then by text: "10", "oak", "7", "07" sort
        // as "07", "7", "10", "oak". Past this test both have a number or neither has, so checking
        // a alone is enough below.
        if (a.colonyNumber.has_value() != b.colonyNumber.has_value())
            return a.colonyNumber.has_value();
        if (a.colonyNumber && *a.colonyNumber != *b.colonyNumber)
            return *a.colonyNumber < *b.colonyNumber;
        return a.colony < b.colony;
    });
}

Kind KindFromName(const std::string& name, const std::string& where) {
    if (name == "recording") return Kind::Recording;
    if (name == "reference") return Kind::Reference;
    throw Error(Error::Reason::Damaged, Error::Action::Read, Error::Fact::UnknownKind, where);
}

void CheckEntry(const Entry& entry, const std::string& where) {
    // Throws at the first rule broken, so an entry with several faults is reported for the
    // earliest test only.
    const auto bad = [&](Error::Fact fact) {
        throw Error(Error::Reason::Other, Error::Action::Write, fact, where);
    };
    if (entry.magnitudes.size() != static_cast<std::size_t>(kBinCount))
        bad(Error::Fact::BadMagnitudes);
    // Either no coefficients at all, as for a reference entry, or the full c0..c8.
    if (!entry.fitCoefficients.empty() && entry.fitCoefficients.size() != 9)
        bad(Error::Fact::BadFit);
    if (entry.colony.empty()) bad(Error::Fact::EmptyColony);
}

} // namespace detail

} // namespace journal
