// The journal window's collaborators a test may replace (rt::Seam,
// runtime/seam.h).
#pragma once

#include <cstddef>

#include "runtime/seam.h"

namespace journalwindow::seams {

// How many entries' levels a window made from now on keeps whole for a
// selection (more are summed up by column as they stream by). Empty:
// kKeptLevels.
inline rt::Seam<std::size_t()> KeptLevels;

inline void ResetAll() {
    KeptLevels.Reset();
}

} // namespace journalwindow::seams
