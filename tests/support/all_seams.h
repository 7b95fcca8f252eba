// Every library's seams emptied at once, for the fixtures of the tests and
// benchmarks that link the window (and so every library below it).
#pragma once

#include "acquisition/seams.h"
#include "analyzer/seams.h"
#include "curvewindow/seams.h"
#include "journal/seams.h"
#include "journalwindow/seams.h"
#include "runtime/seams.h"
#include "ui/seams.h"

namespace testing_support {

inline void ResetAllSeams() {
    rt::seams::ResetAll();
    acquisition::seams::ResetAll();
    journal::seams::ResetAll();
    journalwindow::seams::ResetAll();
    ui::seams::ResetAll();
    Unit2::seams::ResetAll();
    p1::seams::ResetAll();
}

} // namespace testing_support
