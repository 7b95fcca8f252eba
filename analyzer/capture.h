// Where the frame capture shows its sweep while the event loop is blocked.
#pragma once

#include <cstdint>

namespace p1 {

// The sweep goes to the screen after every 44th sample (0 excluded), the
// columns finished since the previous push and no more: about every 16 ms at the
// default pace (44 / 2767.6 Hz), at the same samples in every frame, so that a
// real converter sees the pause for the screen at fixed places instead of
// wherever 16 ms happen to fall. A multiple of 4: it follows a sample that
// drew a column.
constexpr std::int32_t kPushEvery = 44;
// Each push is copied into the window's store after its sample and handed to
// the screen this many samples later (also a multiple of 4), so that no single
// sample carries both steps.
constexpr std::int32_t kPushShownAfter = 4;

} // namespace p1
