// The plan a PostgreSQL server makes for a query as on a large table:
// sequential and bitmap scans off, so that what an index does shows.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace testing_support {

// The EXPLAIN lines of `query`, or the server's error.
inline std::string PlanOf(const std::string& url, const std::string& query) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        return "no connection: " + why;
    }
    PQclear(PQexec(c, "SET enable_seqscan = off"));
    PQclear(PQexec(c, "SET enable_bitmapscan = off"));
    PGresult* r = PQexec(c, ("EXPLAIN " + query).c_str());
    std::string plan;
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        plan = "error: " + std::string(PQresultErrorMessage(r));
    for (int i = 0; i < PQntuples(r); ++i)
        plan += std::string(PQgetvalue(r, i, 0)) + "\n";
    PQclear(r);
    PQfinish(c);
    return plan;
}

} // namespace testing_support
