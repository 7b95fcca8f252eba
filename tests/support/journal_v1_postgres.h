// A PostgreSQL journal of schema version 1 (see journal_v1.h), written with
// libpq and SQL of its own.
#pragma once

#include <libpq-fe.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/journal_v1.h"

namespace testing_support {

// Adds `entries` to the version 1 journal in the database at `url` (its
// schema made when missing), the colony list rebuilt; in one transaction.
// Throws std::runtime_error.
inline void WritePostgresV1(const std::string& url, const std::vector<journal::Entry>& entries) {
    // libpq returns a connection object even when connecting fails, so the failure branch below
    // can read its message and must still finish it.
    PGconn* c = PQconnectdb(url.c_str());
    // Takes over the result and clears it on either outcome; the message is copied first because
    // it lives in the result. On failure the connection is finished too, which rolls back the open
    // transaction, so c must not be used after a throw.
    const auto run = [&](PGresult* r) {
        const auto st = PQresultStatus(r);
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            PQfinish(c);
            throw std::runtime_error("version 1 journal: " + why);
        }
    };
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("version 1 journal: " + why);
    }
    run(PQexec(c, "BEGIN"));
    // to_regclass gives NULL for an unknown table instead of an error, which would abort the
    // transaction just begun.
    PGresult* has = PQexec(c, "SELECT to_regclass('journal_schema') IS NULL");
    // The status is tested before the value is read. Should the query itself fail, empty is false
    // and the aborted transaction makes the next run throw.
    const bool empty = PQresultStatus(has) == PGRES_TUPLES_OK && PQgetvalue(has, 0, 0)[0] == 't';
    PQclear(has);
    if (empty) run(PQexec(c, kPostgresV1Schema));
    // The parameters are sent without types, so the casts fix how the server reads each one.
    const std::string insert = std::string(kV1Insert) +
                               "($1::bigint,$2,$3,$4::integer,$5,$6::float8,$7::float8,"
                               "$8::integer,$9::integer,$10::float8,$11::float8,$12::integer,"
                               "$13::bytea,$14::bytea,$15::bytea,$16::float8,$17::float8)";
    // Numbers as text with every digit of a double (17 significant), arrays in binary.
    const auto real = [](double v) {
        // The longest form takes 24 characters, as in -2.2250738585072014e-308, so 40 leave room.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    for (const auto& e : entries) {
        // In the order of kV1Insert: index i here becomes parameter i + 1. The pointers collected
        // below point into these strings, which therefore have to last until the call.
        const std::vector<std::string> text = {std::to_string(e.timeMs),
                                               journal::KindName(e.kind),
                                               e.colony,
                                               e.colonyNumber ? std::to_string(*e.colonyNumber)
                                                              : std::string(),
                                               e.source,
                                               real(e.sampleRate),
                                               real(e.hzPerBin),
                                               std::to_string(e.sampleDelay),
                                               std::to_string(e.smoothWidth),
                                               real(e.outputGain),
                                               real(e.inputSensitivity),
                                               std::to_string(e.frames),
                                               V1Doubles(e.magnitudes),
                                               V1Doubles(e.fitCoefficients),
                                               V1Doubles(e.maximaHz),
                                               real(e.levelMinVolts),
                                               real(e.levelMaxVolts)};
        const char* values[17];
        int lengths[17], formats[17];
        for (int i = 0; i < 17; ++i) {
            const auto& t = text[static_cast<std::size_t>(i)];
            // Index 3 is the colony number. A null pointer sends SQL NULL, whereas the empty
            // string standing in its place would fail the cast to integer.
            values[i] = i == 3 && !e.colonyNumber ? nullptr : t.data();
            // libpq ignores lengths for text parameters but needs them for the binary ones, whose
            // bytes may include zeros.
            lengths[i] = static_cast<int>(t.size());
            // Indexes 12 to 14 are the three arrays, $13 to $15.
            formats[i] = i >= 12 && i <= 14 ? 1 : 0;
        }
        run(PQexecParams(c, insert.c_str(), 17, nullptr, values, lengths, formats, 0));
    }
    // Runs after the inserts and inside the same transaction, so readers never see entries without
    // their colony list.
    run(PQexec(c, "DELETE FROM colonies"));
    run(PQexec(c, kV1ColonyList));
    run(PQexec(c, "COMMIT"));
    PQfinish(c);
}

} // namespace testing_support
