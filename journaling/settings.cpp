/*
 * Keeps the recording settings in a text file where a value is known by its line number alone. A
 * read starts from the defaults, replaces what converts and collects a message for what does not.
 * ReadRecordingSettings then passes the five values that have a bar through BarPosition, so its
 * result can differ from the file. hzPerBin and scaleRate have no bar and pass unchanged; comPort
 * is neither read nor written here.
 */
#include "journaling/settings.h"

#include <cmath>
#include <functional>
#include <limits>

#include "runtime/runtime.h"

namespace journaling {

namespace {

// The negated comparison refuses NaN as well as infinity, so a value returned from here is finite.
double ToSetting(const std::string& line) {
    const long double v = rt::StrToFloat(line);
    if (!(std::fabs(v) <= static_cast<long double>(std::numeric_limits<double>::max())))
        throw rt::Error("Floating point overflow");
    return static_cast<double>(v);
}

} // namespace

int BarPosition(const SettingsBar& bar, long double v) {
    if (!(v >= bar.min)) v = bar.min; // also NaN
    if (v > bar.max) v = bar.max;
    return static_cast<int>(rt::Nearest(v));
}

std::string SettingsPath(const std::string& appDir) {
    return rt::JoinPath(appDir, "nastav.cfg");
}

void WriteSettingsFile(const std::string& path, const RecordingSettings& s) {
    rt::AtomicTextWriter out(path);
    out.WriteLine(rt::IntToStr(s.recordSeconds));
    out.WriteLine(rt::FormatGeneral(s.inputSensitivity, 15));
    out.WriteLine(rt::FormatGeneral(s.outputGain, 15));
    out.WriteLine(rt::IntToStr(s.sampleDelay));
    out.WriteLine(rt::IntToStr(s.smoothWidth));
    // Stored as a whole number of ten-thousandths: 10.7666015625 is written as 107666 and comes
    // back as 10.7666.
    out.WriteLine(rt::IntToStr(rt::Nearest(static_cast<long double>(s.hzPerBin) * 10000)));
    // A rate of 0 means unknown. The line is then left out, since the reader rejects a 0 there.
    if (s.scaleRate > 0.0) out.WriteLine(rt::FormatGeneral(s.scaleRate, 15));
    out.Commit();
}

RecordingSettings ReadSettingsFile(const std::string& path, std::vector<std::string>* problems) {
    RecordingSettings s;
    const auto problem = [&](const std::string& m) {
        if (problems) problems->push_back(m);
    };
    if (!rt::FileExists(path)) return s;
    // Line 7, the rate at which line 6 holds, is ours; a reader of six lines
    // never sees it.
    std::string lines[8]; // 1..7
    try {
        rt::TextReader in(path);
        // Lines past the end of a short file stay empty, and apply skips them without a message.
        for (int n = 1; n <= 7; ++n)
            if (!in.Eof()) lines[n] = in.ReadLine();
        in.Close();
    } catch (const rt::Error& e) {
        // The file is there but unreadable: say so and go on with the defaults.
        problem(e.what());
        return s;
    }
    // A line that does not convert keeps its default, its message is kept,
    // and the next line is still read.
    const auto apply = [&](const std::string& line, const std::function<void()>& f) {
        if (line.empty()) return;
        try {
            f();
        } catch (const rt::Error& e) {
            problem(e.what());
        }
    };
    // The conversion throws before the assignment happens, which is what leaves the default in
    // place.
    apply(lines[1], [&] { s.recordSeconds = rt::StrToInt(lines[1]); });
    apply(lines[2], [&] { s.inputSensitivity = ToSetting(lines[2]); });
    apply(lines[3], [&] { s.outputGain = ToSetting(lines[3]); });
    apply(lines[4], [&] { s.sampleDelay = rt::StrToInt(lines[4]); });
    apply(lines[5], [&] { s.smoothWidth = rt::StrToInt(lines[5]); });
    apply(lines[6], [&] {
        const std::int32_t n = rt::StrToInt(lines[6]);
        s.hzPerBin = static_cast<double>(static_cast<long double>(n) / 10000);
    });
    apply(lines[7], [&] {
        const double rate = ToSetting(lines[7]);
        if (!(rate > 0.0))
            throw rt::Error("'" + lines[7] + "' is not a valid floating point value");
        s.scaleRate = rate;
    });
    return s;
}

RecordingSettings ReadRecordingSettings(const std::string& appDir,
                                        std::vector<std::string>* problems) {
    RecordingSettings s = ReadSettingsFile(SettingsPath(appDir), problems);
    // The bars move to the settings; a bar that moved hands its position back.
    s.recordSeconds = BarPosition(kRecordBar, s.recordSeconds);
    const int sensitivity =
        BarPosition(kSensitivityBar, static_cast<long double>(s.inputSensitivity) * 50);
    // At the start position the value keeps its full precision: 1.004 gives 50.2, position 50, and
    // stays 1.004. Elsewhere it takes the bar's step: 1.324 gives 66.2, position 66, and becomes
    // 1.32.
    if (sensitivity != kSensitivityBar.start)
        s.inputSensitivity = static_cast<double>(static_cast<long double>(sensitivity) / 50);
    const int gain = BarPosition(kGainBar, static_cast<long double>(s.outputGain) * 50);
    if (gain != kGainBar.start)
        s.outputGain = static_cast<double>(static_cast<long double>(gain) / 50);
    // This bar runs backwards: a delay of 25 gives -15, is clamped to 0 and becomes 10. The
    // subtraction is done in long double, so an extreme delay cannot overflow it.
    const int delay = BarPosition(kDelayBar, 10 - static_cast<long double>(s.sampleDelay));
    if (delay != kDelayBar.start) s.sampleDelay = 10 - delay;
    s.smoothWidth = BarPosition(kSmoothBar, s.smoothWidth);
    return s;
}

} // namespace journaling
