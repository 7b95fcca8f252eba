// `hive-analyzer monitor`: unattended recordings at a fixed period, each one
// journaled, for a machine at the apiary without a display.
#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "acquisition/portinc.h"
#include "analysis/true_peaks.h"
#include "app/language.h"
#include "app/port_options.h"
#include "commands/options.h"
#include "journal/journal.h"
#include "journaling/headless.h"
#include "journaling/journal_writer.h"
#include "journaling/settings.h"
#include "journaltext/journal_text.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Monitor)
};

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};

void OnSignal(int sig) {
    stopSignal.store(sig);
    stopRequested.store(true);
}

void Say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void Warn(const std::string& line) {
    std::fprintf(stderr, "hive-analyzer monitor: %s\n", line.c_str());
    std::fflush(stderr);
}

// "30s", "15m", "1h"; "0s" for one recording right after the other.
std::optional<std::int64_t> PeriodMs(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,6})([smh])$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const std::int64_t n = m.captured(1).toLongLong();
    const QChar unit = m.captured(2).at(0);
    return n * (unit == 's' ? 1000 : unit == 'm' ? 60'000 : 3'600'000);
}

// Sleeps until `untilMs` (wall clock) or a stop, whichever comes first.
void WaitUntil(std::int64_t untilMs) {
    while (!stopRequested.load()) {
        const std::int64_t left = untilMs - journal::NowMs();
        if (left <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(left, 50)));
    }
}

std::string Time(std::int64_t ms) {
    // Seconds are enough for a log line.
    std::string t = journal::FormatTime(ms);
    return t.substr(0, 19) + "Z";
}

// What the line says of a recording, in true hertz (analysis::EntrySpectrum):
// the strongest peaks of its magnitudes, then the fitted curve's strongest
// maxima at the same scale, named as such, and a word where the scale is not
// calibrated. The context is spelled out in each text: lupdate cannot place
// Text::tr here (it takes the lambda for a scope of its own).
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

// Whether the device a port names has gone (a USB converter pulled out).
bool DeviceGone(const std::string& source) {
    if (source.empty() || source[0] != '/') return false;
    struct stat st {};
    return ::stat(source.c_str(), &st) != 0;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// "Kalibrace 50Hz" without a window: one recording from the open port, its
// strongest peak taken as the 50 Hz mains hum, HzPerBin = 50 / that peak's
// bin as the window sets it, and nastav.cfg's lines 6 and 7 written as the
// window writes them (the other lines as the file has them). The scale then
// holds for the rest of the run. False, told, when it could not be done.
bool Calibrate(const journaling::RecordingSettings& settings, std::int32_t frames,
               const journaling::Settings& entrySettings, analysis::RateScale& scale) {
    const auto r =
        journaling::RecordHeadless(settings, frames, entrySettings, scale, stopRequested);
    if (!r) return false; // stopped
    const auto peaks = analysis::StrongestPeaks(r->entry.magnitudes, 1.0, 1, Fourier::kFirstBin);
    if (peaks.empty()) {
        Warn(Text::tr("kalibrace: záznam nemá žádné maximum, nastav.cfg se nemění").toStdString());
        return false;
    }
    const std::int32_t bin = peaks.front().maximumBin;
    scale.hzPerBin = static_cast<double>(50.0L / static_cast<long double>(bin));
    const std::string path = journaling::SettingsPath(rt::CurrentDir());
    journaling::RecordingSettings file = journaling::ReadSettingsFile(path);
    file.hzPerBin = scale.hzPerBin;
    file.scaleRate = scale.scaleRate;
    try {
        journaling::WriteSettingsFile(path, file);
    } catch (const rt::Error& e) {
        Warn(e.what());
        return false;
    }
    Say(Text::tr("kalibrace: brum 50 Hz v binu %1, HzPerBin %2 při %3 Hz, zapsáno do nastav.cfg")
            .arg(bin)
            .arg(QString::number(scale.hzPerBin, 'g', 6), QString::number(scale.scaleRate, 'f', 1))
            .toStdString());
    return true;
}

} // namespace

int RunMonitor(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The shared options' texts and Qt's own speak the language asked for.
    app::InstallLanguage(app::LanguageFromArguments(QCoreApplication::arguments()));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        Text::tr("Každou periodu nahraje včelstvo N, jako by to udělal „Záznam“, a každý záznam "
                 "zapíše do deníku; běží bez displeje až do SIGINT nebo SIGTERM. Nastavení jsou "
                 "ta z nastav.cfg v datové složce."));
    app::AddHelpOption(parser);
    parser.addPositionalArgument(QStringLiteral("monitor"), Text::tr("Příkaz."));
    parser.addOption(QCommandLineOption(QStringLiteral("colony"),
                                        Text::tr("Nahrávané včelstvo (jako ve „Včelstvo“)."),
                                        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("every"),
        Text::tr("Perioda v sekundách, minutách nebo hodinách, např. 30s, 15m, 1h (výchozí 15m); "
                 "0s nahrává jeden záznam za druhým."),
        Text::tr("PERIODA"), QStringLiteral("15m")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("frames"),
        Text::tr("Snímků na záznam, 1 až 10 (výchozí: podle nastav.cfg)."), QStringLiteral("K")));
    parser.addOption(QCommandLineOption(QStringLiteral("count"),
                                        Text::tr("Skončit po N záznamech (0: jen s --calibrate)."),
                                        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("calibrate"),
        Text::tr("Nejdřív kalibrovat jako „Kalibrace 50Hz“: nejsilnější maximum záznamu je brum "
                 "sítě 50 Hz; HzPerBin se zapíše do nastav.cfg.")));
    AddDataOptions(parser);
    app::AddLanguageOption(parser);
    app::AddLineOptions(parser);
    parser.process(app);
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);

    const auto usage = [](const std::string& m) {
        Warn(m + Text::tr(" (viz --help)").toStdString());
        return 2;
    };
    QString languageError;
    if (!app::CheckLanguageOption(parser, &languageError))
        return usage(languageError.toStdString());
    if (parser.positionalArguments().size() != 1)
        return usage(Text::tr("neočekávaný argument „%1“")
                         .arg(parser.positionalArguments().value(1))
                         .toStdString());
    if (!parser.isSet(QStringLiteral("colony")))
        return usage(Text::tr("chybí volba --colony").toStdString());
    const std::string colony = parser.value(QStringLiteral("colony")).toStdString();
    if (colony.empty()) return usage(Text::tr("volba --colony je prázdná").toStdString());
    const auto period = PeriodMs(parser.value(QStringLiteral("every")));
    if (!period) return usage(Text::tr("--every je číslo a s, m nebo h, např. 15m").toStdString());
    std::int64_t count = 0;
    if (parser.isSet(QStringLiteral("count"))) {
        bool ok = false;
        count = parser.value(QStringLiteral("count")).toLongLong(&ok);
        // --count 0 with --calibrate: calibrate and end.
        const bool calibrateOnly = ok && count == 0 && parser.isSet(QStringLiteral("calibrate"));
        if (!ok || (count < 1 && !calibrateOnly))
            return usage(Text::tr("--count je počet záznamů").toStdString());
    }

    std::string journalOption;
    try {
        // The ports and the journal first, so a WAV file or a journal file is
        // found from where the program was started.
        app::InstallEndpoints(parser);
        journalOption = JournalOption(parser);
        EnterDataDir(parser);
    } catch (const rt::Error& e) {
        Warn(e.what());
        return 1;
    }
    // nastav.cfg's reals are read with the locale's decimal point, as the window does.
    const QString point = QLocale::system().decimalPoint();
    rt::SetDecimalSeparator(point.size() == 1 && point[0].unicode() < 128
                                ? static_cast<char>(point[0].unicode())
                                : '.');
    std::vector<std::string> problems;
    const journaling::RecordingSettings settings =
        journaling::ReadRecordingSettings(rt::CurrentDir(), &problems);
    for (const auto& p : problems)
        Warn(Text::tr("nastav.cfg: %1 (použije se výchozí hodnota)")
                 .arg(QString::fromStdString(p))
                 .toStdString());
    std::int32_t frames = settings.recordSeconds;
    if (parser.isSet(QStringLiteral("frames"))) {
        bool ok = false;
        frames = parser.value(QStringLiteral("frames")).toInt(&ok);
        if (!ok || frames < 1 || frames > 10)
            return usage(Text::tr("--frames je 1 až 10").toStdString());
    }
    const std::string location = JournalLocation(journalOption);
    const std::string source = PortSource(parser, settings.comPort);

    const journaling::Settings entrySettings =
        journaling::EntrySettings(journaling::Colony(colony), source, settings);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A journal that may not grow (a size limit) must fail its write, not end us.
    std::signal(SIGXFSZ, SIG_IGN);

    std::string portProblem;
    acquisition::SetFailureReporter([&](const std::string& m) { portProblem = m; });
    Fourier::FftSetup(2048);

    // The frequency scale of the run, as a started window keeps it.
    analysis::RateScale scale;
    scale.hzPerBin = settings.hzPerBin;
    scale.scaleRate = settings.scaleRate;

    // Each failure is told once, and so is the first recovery: a journal that
    // fails and recovers by turns does not fill the log (the lines say which
    // recordings were not journaled).
    std::set<std::string> toldProblems;
    bool failing = false, toldRecovery = false;
    const bool journaling = location != "off";
    const auto tellJournal = [&](const std::string& m) {
        failing = true;
        if (!toldProblems.insert(m).second) return;
        Warn(m + Text::tr("; záznamy pokračují bez deníku, který se zkouší znovu každou periodu")
                     .toStdString());
    };
    const char* mode = settings.comPort == 1 ? "com1:9600,N,8,1" : "com2:9600,N,8,1";

    if (parser.isSet(QStringLiteral("calibrate"))) {
        portProblem.clear();
        PORTINC::OPENCOM(mode);
        PORTINC::TXD(1);
        if (!portProblem.empty()) {
            Warn(Trimmed(portProblem.substr(0, portProblem.find("\n\n"))));
            return 1;
        }
        if (!Calibrate(settings, frames, entrySettings, scale)) {
            if (!stopRequested.load()) return 1;
            Say(Text::tr("ukončeno signálem %1").arg(stopSignal.load()).toStdString());
            return 0;
        }
        if (count == 0) return 0;
    }

    // The journal is opened and written on a thread of its own, so a server
    // that does not answer never keeps a signal from ending the monitor.
    std::mutex resultsMutex;
    std::condition_variable resultsReady;
    std::map<std::uint64_t, journaling::JournalWriter::Result> results;
    std::optional<journaling::JournalWriter> writer;
    // The result of a request, or nothing when a signal came first.
    const auto await =
        [&](std::uint64_t ticket) -> std::optional<journaling::JournalWriter::Result> {
        std::unique_lock lock(resultsMutex);
        while (!stopRequested.load()) {
            if (resultsReady.wait_for(lock, std::chrono::milliseconds(50),
                                      [&] { return results.count(ticket) > 0; })) {
                auto r = std::move(results[ticket]);
                results.erase(ticket);
                return r;
            }
        }
        return std::nullopt;
    };
    if (journaling) {
        writer.emplace(location, journaling::JournalWriter::OnFailure::Reopen,
                       [&](const journaling::JournalWriter::Result& r) {
                           std::lock_guard lock(resultsMutex);
                           results[r.ticket] = r;
                           resultsReady.notify_all();
                       });
        if (const auto r = await(writer->PostOpen()); r && r->error)
            tellJournal(journaltext::ErrorText(*r->error).toStdString());
    }
    if (stopRequested.load()) {
        writer.reset();
        Say(Text::tr("ukončeno signálem %1").arg(stopSignal.load()).toStdString());
        return 0;
    }
    Say(Text::tr("sleduji včelstvo %1 každých %2, snímků na záznam: %3, zdroj %4; deník %5")
            .arg(QString::fromStdString(colony), parser.value(QStringLiteral("every")))
            .arg(frames)
            .arg(QString::fromStdString(source),
                 journaling ? QString::fromStdString(journal::DescribeLocation(location))
                            : Text::tr("vypnut"))
            .toStdString());

    std::int64_t next = journal::NowMs();
    std::int64_t done = 0;
    while (!stopRequested.load()) {
        WaitUntil(next);
        if (stopRequested.load()) break;
        const std::int64_t started = journal::NowMs();
        // A period: reopen the port (told again if it still fails), record, journal.
        const auto schedule = [&] {
            next += *period;
            const std::int64_t now = journal::NowMs();
            if (*period > 0)
                while (next <= now)
                    next += *period;
            else
                next = now;
        };
        portProblem.clear();
        acquisition::ForgetReportedFailures();
        PORTINC::OPENCOM(mode);
        PORTINC::TXD(1);
        if (!portProblem.empty() || DeviceGone(source)) {
            schedule();
            // The window's advice after the first paragraph is for a window.
            const std::string why = portProblem.empty()
                                        ? Text::tr("zařízení portu %1 zmizelo.")
                                              .arg(QString::fromStdString(source))
                                              .toStdString()
                                        : portProblem.substr(0, portProblem.find("\n\n"));
            Warn(Time(started) + " " + Trimmed(why) + " " +
                 Text::tr("Další pokus v %1.")
                     .arg(QString::fromStdString(Time(next)))
                     .toStdString());
            continue;
        }
        const auto r =
            journaling::RecordHeadless(settings, frames, entrySettings, scale, stopRequested);
        if (!r) break; // stopped: the recording under way is dropped
        if (DeviceGone(source)) {
            schedule();
            Warn(Time(started) + " " +
                 Text::tr("zařízení portu %1 během záznamu zmizelo, záznam se zahazuje. Další "
                          "pokus v %2.")
                     .arg(QString::fromStdString(source), QString::fromStdString(Time(next)))
                     .toStdString());
            continue;
        }
        std::string journaled;
        if (journaling) {
            const auto result = await(writer->Post(r->entry));
            if (!result) break; // stopped while the journal was busy
            if (result->written) {
                if (failing && !toldRecovery) {
                    Warn(Text::tr("deník %1 opět přijímá záznamy")
                             .arg(QString::fromStdString(result->description))
                             .toStdString());
                    toldRecovery = true;
                }
                failing = false;
            } else {
                if (result->error)
                    tellJournal(journaltext::ErrorText(*result->error).toStdString());
                journaled = "  " + Text::tr("(nezapsáno do deníku)").toStdString();
            }
        }
        ++done;
        const bool last = count > 0 && done >= count;
        schedule();
        Say(Time(r->entry.timeMs) + "  " +
            Text::tr("včelstvo %1").arg(QString::fromStdString(colony)).toStdString() + "  " +
            SpectrumText(*r) + journaled +
            (last
                 ? ""
                 : "  " +
                       Text::tr("další %1").arg(QString::fromStdString(Time(next))).toStdString()));
        if (last) break;
    }
    // A write under way is given a moment; a journal that hangs is left behind.
    if (writer) writer->Finish(std::chrono::milliseconds(500));
    if (stopRequested.load())
        Say(Text::tr("ukončeno signálem %1; rozpracovaný záznam se zahodil")
                .arg(stopSignal.load())
                .toStdString());
    acquisition::SetFailureReporter({});
    return 0;
}

} // namespace commands
