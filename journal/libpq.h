// PostgreSQL's client library, loaded when a PostgreSQL journal is first
// used rather than at start-up: libpq brings two dozen libraries of its own
// (Kerberos, LDAP, TLS) that a session on an SQLite journal never needs.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace journal::detail {

// The functions the PostgreSQL journal calls, by their own names.
#define HIVE_LIBPQ_FUNCTIONS(X)                                                                    \
    X(PQclear)                                                                                     \
    X(PQconnectdbParams)                                                                           \
    X(PQconsumeInput)                                                                              \
    X(PQconninfoFree)                                                                              \
    X(PQconninfoParse)                                                                             \
    X(PQerrorMessage)                                                                              \
    X(PQexec)                                                                                      \
    X(PQexecParams)                                                                                \
    X(PQfinish)                                                                                    \
    X(PQfreemem)                                                                                   \
    X(PQgetResult)                                                                                 \
    X(PQgetisnull)                                                                                 \
    X(PQgetlength)                                                                                 \
    X(PQgetvalue)                                                                                  \
    X(PQisBusy)                                                                                    \
    X(PQntuples)                                                                                   \
    X(PQreset)                                                                                     \
    X(PQresultErrorField)                                                                          \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultStatus)                                                                              \
    X(PQsendQuery)                                                                                 \
    X(PQsendQueryParams)                                                                           \
    X(PQsetNoticeProcessor)                                                                        \
    X(PQsocket)                                                                                    \
    X(PQstatus)                                                                                    \
    X(PQtransactionStatus)

struct LibPq {
#define HIVE_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    HIVE_LIBPQ_FUNCTIONS(HIVE_LIBPQ_MEMBER)
#undef HIVE_LIBPQ_MEMBER
};

// The file dlopen is asked for: the library's soname, which the package's
// dependency on libpq5 provides.
inline constexpr const char* kLibPqFile = "libpq.so.5";

// Why the library cannot be used: the loader's own words (dlerror, naming
// the file), or the function an old or foreign library lacks.
struct LibPqFailure {
    std::string loaderSays;
    std::string lacks;
};

// The library, loaded on the first call (thread-safe); null when it cannot
// be loaded or lacks a function, with the reason in `failure`. A test may
// name another file (journal::seams::LibPqFile).
const LibPq* LoadLibPq(LibPqFailure* failure = nullptr);

} // namespace journal::detail
