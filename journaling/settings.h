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

// The window's settings bars: range, and position at start-up (before the
// settings move them).
struct SettingsBar {
    int min, max, start;
};
inline constexpr SettingsBar kRecordBar{1, 10, 1};        // ScrollBar1: recordSeconds
inline constexpr SettingsBar kSensitivityBar{0, 100, 50}; // ScrollBar2: inputSensitivity x 50
inline constexpr SettingsBar kGainBar{1, 100, 50};        // ScrollBar3: outputGain x 50
inline constexpr SettingsBar kDelayBar{0, 10, 3};         // ScrollBar4: 10 - sampleDelay
inline constexpr SettingsBar kSmoothBar{1, 20, 1};        // ScrollBar5: smoothWidth
inline constexpr SettingsBar kColonyBar{1, 200, 1};       // ScrollBar6: the colony

// A bar's position for a setting, clamped to the bar's range before it
// becomes an integer so that no setting can overflow the conversion.
int BarPosition(const SettingsBar& bar, long double v);

// nastav.cfg in appDir.
std::string SettingsPath(const std::string& appDir);

// The settings file at path as it stands, before any scroll bar has seen it:
// the defaults above where the file is missing or unreadable, or for a line
// that does not convert; each such message goes to `problems`, in line order.
RecordingSettings ReadSettingsFile(const std::string& path,
                                   std::vector<std::string>* problems = nullptr);

// Writes the settings file at path whole (beside the old file, renamed over
// it: a failed write leaves the previous settings as they were): the six
// lines of the old program, and line 7 when scaleRate is known. Throws when
// it cannot be written.
void WriteSettingsFile(const std::string& path, const RecordingSettings& settings);

// Reads nastav.cfg in appDir (defaults when it is missing). A line that does
// not convert keeps its default and its message goes to `problems`, as the
// window shows it in a box and goes on.
RecordingSettings ReadRecordingSettings(const std::string& appDir,
                                        std::vector<std::string>* problems = nullptr);

} // namespace journaling
