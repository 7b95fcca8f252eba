// The journal's collaborators a test may replace (rt::Seam, runtime/seam.h).
#pragma once

#include <chrono>
#include <string>

#include "runtime/seam.h"

namespace journal::seams {

// The file LoadLibPq asks dlopen for; a change is seen at the next load,
// which then forgets what was loaded. Empty: libpq's soname, libpq.so.5
// (journal::detail::kLibPqFile).
inline rt::Seam<std::string()> LibPqFile;
// How long a read-only PostgreSQL journal opened from now on waits for a
// server that has stopped answering before it gives the connection up.
// Empty: 20 s.
inline rt::Seam<std::chrono::milliseconds()> PostgresReadWait;

inline void ResetAll() {
    LibPqFile.Reset();
    PostgresReadWait.Reset();
}

} // namespace journal::seams
