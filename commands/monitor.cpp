// `hive-analyzer monitor`: unattended recordings at a fixed period, each one
// journaled, for a machine at the apiary without a display.
#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>

#include "acquisition/portinc.h"
#include "app/language.h"
#include "app/port_options.h"
#include "commands/options.h"
#include "journal/journal.h"
#include "journaling/headless.h"
#include "journaling/settings.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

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

// The strongest maxima of a recording's curve, strongest first, in Hz as labelled.
std::string Maxima(const journaling::HeadlessRecording& r) {
    std::vector<p1::CurveMaximum> maxima = r.recording.curve.maxima;
    std::stable_sort(maxima.begin(), maxima.end(), [&](const auto& a, const auto& b) {
        return r.recording.curve.values[static_cast<std::size_t>(a.point)] >
               r.recording.curve.values[static_cast<std::size_t>(b.point)];
    });
    if (maxima.size() > 3) maxima.resize(3);
    if (maxima.empty()) return "no maxima";
    std::string s = "maxima";
    for (std::size_t i = 0; i < maxima.size(); ++i)
        s += (i == 0 ? " " : ", ") + std::to_string(maxima[i].hz);
    return s + " Hz";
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

} // namespace

int RunMonitor(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The shared options' texts and Qt's own speak the language asked for.
    app::InstallLanguage(app::LanguageFromArguments(QCoreApplication::arguments()));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Records colony N every period, as \"Záznam\" would, and journals each recording; "
        "runs without a display until SIGINT or SIGTERM. The settings are those of "
        "nastav.cfg in the data directory."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("monitor"), QStringLiteral("The command."));
    parser.addOption(QCommandLineOption(QStringLiteral("colony"),
                                        QStringLiteral("The colony recorded (as in \"Včelstvo\")."),
                                        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("every"),
        QStringLiteral("The period: seconds, minutes or hours, e.g. 30s, 15m, 1h (default 15m); "
                       "0s records one after the other."),
        QStringLiteral("PERIOD"), QStringLiteral("15m")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("frames"),
        QStringLiteral("Frames per recording, 1 to 10 (default: as nastav.cfg says)."),
        QStringLiteral("K")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("count"), QStringLiteral("Stop after N recordings."), QStringLiteral("N")));
    AddDataOptions(parser);
    app::AddLanguageOption(parser);
    app::AddLineOptions(parser);
    parser.process(app);

    const auto usage = [](const std::string& m) {
        Warn(m + " (see --help)");
        return 2;
    };
    QString languageError;
    if (!app::CheckLanguageOption(parser, &languageError))
        return usage(languageError.toStdString());
    if (parser.positionalArguments().size() != 1)
        return usage("unexpected argument \"" +
                     parser.positionalArguments().value(1).toStdString() + "\"");
    if (!parser.isSet(QStringLiteral("colony"))) return usage("--colony is needed");
    const std::string colony = parser.value(QStringLiteral("colony")).toStdString();
    if (colony.empty()) return usage("--colony is empty");
    const auto period = PeriodMs(parser.value(QStringLiteral("every")));
    if (!period) return usage("--every takes a number and s, m or h, e.g. 15m");
    std::int64_t count = 0;
    if (parser.isSet(QStringLiteral("count"))) {
        bool ok = false;
        count = parser.value(QStringLiteral("count")).toLongLong(&ok);
        if (!ok || count < 1) return usage("--count takes a number of recordings");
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
        Warn("nastav.cfg: " + p + " (its default is used)");
    std::int32_t frames = settings.recordSeconds;
    if (parser.isSet(QStringLiteral("frames"))) {
        bool ok = false;
        frames = parser.value(QStringLiteral("frames")).toInt(&ok);
        if (!ok || frames < 1 || frames > 10) return usage("--frames takes 1 to 10");
    }
    const std::string location = JournalLocation(journalOption);
    const std::string source = PortSource(parser, settings.comPort);

    journaling::Settings entrySettings;
    entrySettings.colony = colony;
    entrySettings.source = source;
    entrySettings.hzPerBin = settings.hzPerBin;
    entrySettings.sampleDelay = settings.sampleDelay;
    entrySettings.smoothWidth = settings.smoothWidth;
    entrySettings.outputGain = settings.outputGain;
    entrySettings.inputSensitivity = settings.inputSensitivity;

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A journal that may not grow (a size limit) must fail its write, not end us.
    std::signal(SIGXFSZ, SIG_IGN);

    std::string portProblem;
    PORTINC::SetFailureReporter([&](const std::string& m) { portProblem = m; });
    Fourier::FftSetup(2048);

    // The frequency scale of the run, as a started window keeps it.
    p1::RateScale scale;
    scale.hzPerBin = settings.hzPerBin;
    scale.scaleRate = settings.scaleRate;

    std::unique_ptr<journal::Journal> j;
    // Each failure is told once, and so is the first recovery: a journal that
    // fails and recovers by turns does not fill the log (the lines say which
    // recordings were not journaled).
    std::set<std::string> toldProblems;
    bool failing = false, toldRecovery = false;
    const bool journaling = location != "off";
    const auto tellJournal = [&](const std::string& m) {
        failing = true;
        if (!toldProblems.insert(m).second) return;
        Warn(m + "; recordings go on without the journal, which is tried again each period");
    };
    const char* mode = settings.comPort == 1 ? "com1:9600,N,8,1" : "com2:9600,N,8,1";

    if (journaling) {
        try {
            j = journal::Journal::Open(location);
        } catch (const journal::Error& e) {
            tellJournal(e.what());
        }
    }
    Say("monitoring colony " + colony + " every " +
        parser.value(QStringLiteral("every")).toStdString() + ", " + std::to_string(frames) +
        (frames == 1 ? " frame" : " frames") + " a recording, from " + source + "; journal " +
        (journaling ? journal::DescribeLocation(location) : std::string("off")));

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
        PORTINC::ForgetReportedFailures();
        PORTINC::OPENCOM(mode);
        PORTINC::TXD(1);
        if (!portProblem.empty() || DeviceGone(source)) {
            schedule();
            // The window's advice after the first paragraph is for a window.
            const std::string why = portProblem.empty()
                                        ? "the port's device " + source + " is gone."
                                        : portProblem.substr(0, portProblem.find("\n\n"));
            Warn(Time(started) + " " + Trimmed(why) + " Trying again at " + Time(next) + ".");
            continue;
        }
        const auto r =
            journaling::RecordHeadless(settings, frames, entrySettings, scale, stopRequested);
        if (!r) break; // stopped: the recording under way is dropped
        if (DeviceGone(source)) {
            schedule();
            Warn(Time(started) + " the port's device " + source +
                 " went away during the recording, which is dropped. Trying again at " +
                 Time(next) + ".");
            continue;
        }
        std::string journaled;
        if (journaling) {
            try {
                if (!j) j = journal::Journal::Open(location);
                j->Append(r->entry);
                if (failing && !toldRecovery) {
                    Warn("the journal " + j->Describe() + " takes entries again");
                    toldRecovery = true;
                }
                failing = false;
            } catch (const journal::Error& e) {
                j.reset();
                tellJournal(e.what());
                journaled = "  (not journaled)";
            }
        }
        ++done;
        const bool last = count > 0 && done >= count;
        schedule();
        Say(Time(r->entry.timeMs) + "  colony " + colony + "  " + Maxima(*r) + journaled +
            (last ? "" : "  next " + Time(next)));
        if (last) break;
    }
    if (stopRequested.load())
        Say("stopped by signal " + std::to_string(stopSignal.load()) +
            "; a recording under way was dropped");
    PORTINC::SetFailureReporter({});
    return 0;
}

} // namespace commands
