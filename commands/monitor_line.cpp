// What the monitor prints: its lines on standard output, its warnings
// through cli::Tell, and the line of each recording.
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/true_peaks.h"
#include "cli/command.h"
#include "commands/monitor_parts.h"

namespace commands::monitor {

namespace {

// What the line says of a recording, in true hertz (analysis::EntrySpectrum):
// the strongest peaks of its magnitudes, then the fitted curve's strongest
// maxima at the same scale, named as such, and a word where the scale is not
// calibrated. The context is spelled out in each text: lupdate takes the
// lambda for a scope of its own.
std::string SpectrumText(const journaling::HeadlessRecording& r) {
    const auto say = [](const char* text) {
        return QCoreApplication::translate("Monitor", text).toStdString();
    };
    const analysis::TrueSpectrum spectrum =
        analysis::EntrySpectrum(r.entry.sampleRate, r.entry.hzPerBin, r.entry.magnitudes);
    std::string s;
    if (spectrum.peaks.empty()) {
        s = say(QT_TRANSLATE_NOOP("Monitor", "žádná maxima"));
    } else {
        s = say(QT_TRANSLATE_NOOP("Monitor", "maxima"));
        for (std::size_t i = 0; i < spectrum.peaks.size(); ++i)
            s +=
                (i == 0 ? " " : ", ") + QString::number(spectrum.peaks[i].hz, 'f', 1).toStdString();
        s += " Hz";
    }
    std::vector<analysis::CurveMaximum> maxima = r.recording.curve.maxima;
    std::stable_sort(maxima.begin(), maxima.end(), [&](const auto& a, const auto& b) {
        return r.recording.curve.values[static_cast<std::size_t>(a.point)] >
               r.recording.curve.values[static_cast<std::size_t>(b.point)];
    });
    if (maxima.size() > 3) maxima.resize(3);
    if (!maxima.empty()) {
        // The curve's point p lies at bin 4p.
        s += "  " + say(QT_TRANSLATE_NOOP("Monitor", "maxima křivky"));
        for (std::size_t i = 0; i < maxima.size(); ++i)
            s += (i == 0 ? " " : ", ") +
                 std::to_string(std::lround(4.0 * maxima[i].point * spectrum.scale.hzPerBin));
        s += " Hz";
    }
    if (spectrum.scale.origin == analysis::ScaleOrigin::Uncalibrated)
        s += "  " + say(QT_TRANSLATE_NOOP("Monitor", "(stupnice nekalibrovaná: biny místo Hz)"));
    else if (!spectrum.scale.hzPerBinCalibrated)
        s += "  " + say(QT_TRANSLATE_NOOP(
                        "Monitor", "(stupnice nekalibrovaná: Hz z měřeného kmitočtu vzorkování)"));
    return s;
}

} // namespace

void Say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void Warn(const std::string& line) {
    cli::Tell(QStringLiteral("monitor"), line);
}

std::string Time(std::int64_t ms) {
    // Seconds are enough for a log line.
    std::string t = journal::FormatTime(ms);
    return t.substr(0, 19) + "Z";
}

QString DurationText(std::int64_t ms) {
    if (ms % 3'600'000 == 0) return QStringLiteral("%1h").arg(ms / 3'600'000);
    if (ms % 60'000 == 0) return QStringLiteral("%1m").arg(ms / 60'000);
    return QStringLiteral("%1s").arg((ms + 999) / 1000);
}

std::string FirstParagraph(const std::string& reason) {
    return reason.substr(0, reason.find("\n\n"));
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string RecordingLine(const journaling::HeadlessRecording& r, const std::string& colony,
                          const std::string& journaled, std::optional<std::int64_t> nextMs) {
    // The context spelled out: lupdate cannot place a Text::tr in a function
    // that returns a std::string.
    const QString colonyText =
        QCoreApplication::translate("Monitor", "včelstvo %1").arg(QString::fromStdString(colony));
    const QString nextText = nextMs ? QCoreApplication::translate("Monitor", "další %1")
                                          .arg(QString::fromStdString(Time(*nextMs)))
                                    : QString();
    return Time(r.entry.timeMs) + "  " + colonyText.toStdString() + "  " + SpectrumText(r) +
           journaled + (nextMs ? "  " + nextText.toStdString() : "");
}

} // namespace commands::monitor
