// One recording without a window, as "Záznam" makes it: the same samples read
// from the open port at the same SampleDelay, the same volts, the same
// transform, sums, fit and curve (analysis::ComputeRecording), so the entry it gives
// is the window's bit for bit. What the window draws meanwhile is left out.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "analysis/rate_scale.h"
#include "analysis/recording.h"
#include "journal/journal.h"
#include "journaling/entries.h"
#include "journaling/settings.h"

namespace journaling {

struct HeadlessRecording {
    std::vector<analysis::Frame> frames; // as captured, in volts
    analysis::Recording recording;
    journal::Entry entry;
};

// The spectrum picture's height the window computes its curve for.
inline constexpr std::int32_t kSpectrumHeight = 241;

// Captures `frames` frames from the port that is open (PORTINC), raising TXD
// first as the recording does, each frame measuring its rate into `scale` as
// the window's capture does (which may rescale scale.hzPerBin: keep one
// scale for a run, starting from the settings' hzPerBin and scaleRate).
// FftSetup(2048) must have run. nullopt, the recording dropped whole, as soon
// as `stop` becomes true (checked at every sample).
std::optional<HeadlessRecording> RecordHeadless(const RecordingSettings& settings,
                                                std::int32_t frames, const Settings& entry,
                                                analysis::RateScale& scale,
                                                const std::atomic<bool>& stop);

} // namespace journaling
