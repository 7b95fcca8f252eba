// The curve window's collaborator a test may replace (rt::Seam, runtime/seam.h).
#pragma once

#include <memory>

#include "runtime/seam.h"

class QPrinter;

namespace Unit2::seams {

// The printer "Tisk" prints on; nullptr stands for "no printer installed".
// Empty: the system's default printer.
inline rt::Seam<std::unique_ptr<QPrinter>()> Printer;

inline void ResetAll() {
    Printer.Reset();
}

} // namespace Unit2::seams
