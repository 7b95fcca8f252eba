// A colony that lost its queen two and a half days ago, its entries (every
// 15 minutes over eight days) moved so the newest is twenty minutes old: an
// event under way as a window or a monitor started now finds it.
#pragma once

#include <cstdint>
#include <string>

#include "journal/journal.h"
#include "synth/colony_synth.h"

namespace testing_support {

inline synth::EntryHistory QueenlessUpToNow(std::int32_t colony) {
    synth::EntryPlan plan;
    plan.seed = 41;
    plan.colony = colony;
    plan.days = 8.0;
    plan.queenLostHour = 5.0 * 24.0 + 7.0;
    auto history = synth::GenerateEntries(plan);
    const std::int64_t shift = journal::NowMs() - 20 * 60'000 - history.entries.back().timeMs;
    for (auto& e : history.entries)
        e.timeMs += shift;
    return history;
}

} // namespace testing_support
