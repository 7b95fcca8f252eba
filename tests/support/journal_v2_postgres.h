// A PostgreSQL journal of schema version 2 (see journal_v2.h), written with
// libpq and SQL of its own.
#pragma once

#include <libpq-fe.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "journal/magnitudes.h"
#include "support/journal_v1_postgres.h"

namespace testing_support {

// A version 2 journal holding `entries` (ids 1, 2, ...) in the empty
// database at `url`. Throws std::runtime_error.
inline void WritePostgresV2(const std::string& url, const std::vector<journal::Entry>& entries) {
    WritePostgresV1(url, entries);
    PGconn* c = PQconnectdb(url.c_str());
    const auto run = [&](PGresult* r) {
        const auto st = PQresultStatus(r);
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            PQfinish(c);
            throw std::runtime_error("version 2 journal: " + why);
        }
    };
    run(PQexec(c, "BEGIN"));
    journal::detail::MagnitudeCodec codec;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string mags = codec.Encode(entries[i].magnitudes);
        const std::string id = std::to_string(i + 1);
        const char* values[] = {mags.data(), id.c_str()};
        const int lengths[] = {static_cast<int>(mags.size()), static_cast<int>(id.size())};
        const int formats[] = {1, 0};
        run(PQexecParams(c, "UPDATE entries SET magnitudes = $1::bytea WHERE id = $2::bigint", 2,
                         nullptr, values, lengths, formats, 0));
    }
    run(PQexec(c, "UPDATE journal_schema SET version = 2"));
    run(PQexec(c, "COMMIT"));
    PQfinish(c);
}

} // namespace testing_support
