// The recording settings a freshly started window works with: nastav.cfg read
// as the window reads it at start-up, then each value passed through its
// scroll bar as the window's bars do (clamped to the bar's range, and taken
// back from the bar's position when the bar moved). The monitor records at
// exactly these, so its recordings are the window's "Záznam" bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace journaling {

struct RecordingSettings {
    std::int32_t recordSeconds = 1; // ScrollBar1's position, 1..10
    double inputSensitivity = 1.0;
    double outputGain = 1.0;
    std::int32_t sampleDelay = 3;
    std::int32_t smoothWidth = 1; // ScrollBar5's position, 1..20
    double hzPerBin = 1.0;
    double scaleRate = 0.0; // line 7: the rate at which hzPerBin holds (0: the first frame's)
    std::int32_t comPort = 1;
};

// The settings file at path as it stands, before any scroll bar has seen it:
// the defaults above where the file is missing or unreadable, or for a line
// that does not convert; each such message goes to `problems`, in line order.
RecordingSettings ReadSettingsFile(const std::string& path,
                                   std::vector<std::string>* problems = nullptr);

// Reads nastav.cfg in appDir (defaults when it is missing). A line that does
// not convert keeps its default and its message goes to `problems`, as the
// window shows it in a box and goes on.
RecordingSettings ReadRecordingSettings(const std::string& appDir,
                                        std::vector<std::string>* problems = nullptr);

} // namespace journaling
