// `hive-analyzer monitor`: unattended recordings at a fixed period, each one
// journaled, for a machine at the apiary without a display.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "acquisition/portinc.h"
#include "analysis/true_peaks.h"
#include "cli/command.h"
#include "cli/options.h"
#include "commands/commands.h"
#include "commands/event_hook.h"
#include "journal/journal.h"
#include "journaling/event_watch.h"
#include "journaling/headless.h"
#include "journaling/journal_writer.h"
#include "journaling/settings.h"
#include "journaltext/journal_text.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

using cli::Command;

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
    cli::Tell(QStringLiteral("monitor"), line);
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

// A pause as the period is written: "1s", "15m", "1h".
QString DurationText(std::int64_t ms) {
    if (ms % 3'600'000 == 0) return QStringLiteral("%1h").arg(ms / 3'600'000);
    if (ms % 60'000 == 0) return QStringLiteral("%1m").arg(ms / 60'000);
    return QStringLiteral("%1s").arg((ms + 999) / 1000);
}

// Waits at most `wait` until the open port delivers its signal (a sound
// input that has just opened delivers nothing for a moment); false when it
// does not, or on a stop.
bool WaitForSignal(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!stopRequested.load()) {
        if (acquisition::DeliversSignal()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// --on-event's program as an absolute path from `startDir`, where the monitor
// was started (it runs in the data folder); empty when it is no executable file.
std::string OnEventProgram(const QCommandLineParser& parser, const QString& startDir) {
    if (!parser.isSet(QStringLiteral("on-event"))) return {};
    const QFileInfo info(QDir(startDir), parser.value(QStringLiteral("on-event")));
    if (!info.isFile() || !info.isExecutable()) return {};
    return info.absoluteFilePath().toStdString();
}

// The monitor's lines for the colony events as they start and end, and the
// user's program run for each (never waited for: reaped at the next one).
journaling::EventWatchListener EventLines(std::string program) {
    auto children = std::make_shared<std::vector<pid_t>>();
    journaling::EventWatchListener listener;
    listener.changed = [program, children](const journal::Event& e, bool starts) {
        ReapFinished(*children);
        const QString colony = QString::fromStdString(e.colony);
        const QString kind = QString::fromLatin1(journal::EventKindName(e.kind));
        if (starts)
            Say(Time(e.startMs) + "  " +
                QCoreApplication::translate(
                    "Monitor", "včelstvo %1  událost %2 začíná: %3 (%4, %5 dB, obvykle %6 dB)")
                    .arg(colony, kind, QString::fromStdString(e.explanation),
                         QString::fromStdString(e.feature))
                    .arg(e.levelDb, 0, 'f', 1)
                    .arg(e.baselineDb, 0, 'f', 1)
                    .toStdString());
        else
            Say(Time(e.endMs) + "  " +
                QCoreApplication::translate("Monitor", "včelstvo %1  událost %2 skončila (od %3)")
                    .arg(colony, kind, QString::fromStdString(Time(e.startMs)))
                    .toStdString());
        if (program.empty()) return;
        std::string why;
        const pid_t pid = SpawnOnEvent(program, e, starts, &why);
        if (pid > 0)
            children->push_back(pid);
        else
            Warn(QCoreApplication::translate("Monitor", "--on-event: %1 nelze spustit (%2)")
                     .arg(QString::fromStdString(program), QString::fromStdString(why))
                     .toStdString());
    };
    listener.failed = [](const std::exception& e) {
        Warn(QCoreApplication::translate("Monitor", "události nelze určit: %1")
                 .arg(journaltext::ErrorText(e))
                 .toStdString());
    };
    return listener;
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

void AddOptions(QCommandLineParser& parser) {
    cli::AddColonyOption(parser, Text::tr("Nahrávané včelstvo, 1 až 200 (jako ve „Včelstvo“)."));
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
    parser.addOption(QCommandLineOption(
        QStringLiteral("on-event"),
        Text::tr("Při začátku a konci každé události včelstva spustit PROGRAM (cestu k němu, bez "
                 "argumentů a bez shellu); událost mu předají proměnné prostředí HIVE_EVENT_*."),
        Text::tr("PROGRAM")));
}

// What the options ask for.
struct Plan {
    std::string colony;
    std::int64_t periodMs = 0;
    std::int64_t count = 0; // 0: until a signal (with --calibrate: calibrate and end)
};

// The options' values; nullopt after telling a usage error.
std::optional<Plan> ReadPlan(const Command& command, const QCommandLineParser& parser,
                             int* status) {
    const auto refuse = [&](const QString& message) {
        *status = cli::Usage(command, message);
        return std::nullopt;
    };
    Plan plan;
    if (!parser.isSet(QStringLiteral("colony"))) return refuse(Text::tr("chybí volba --colony"));
    QString error;
    const auto colonies = cli::Colonies(parser, cli::ColonyChoice::One, &error);
    if (!colonies) return refuse(error);
    plan.colony = colonies->front();
    const auto period = PeriodMs(parser.value(QStringLiteral("every")));
    if (!period) return refuse(Text::tr("--every je číslo a s, m nebo h, např. 15m"));
    plan.periodMs = *period;
    if (parser.isSet(QStringLiteral("count"))) {
        bool ok = false;
        plan.count = parser.value(QStringLiteral("count")).toLongLong(&ok);
        // --count 0 with --calibrate: calibrate and end.
        const bool calibrateOnly =
            ok && plan.count == 0 && parser.isSet(QStringLiteral("calibrate"));
        if (!ok || (plan.count < 1 && !calibrateOnly))
            return refuse(Text::tr("--count je počet záznamů"));
    }
    return plan;
}

// SIGINT and SIGTERM end the run between two steps.
void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A journal that may not grow (a size limit) must fail its write, not end us.
    std::signal(SIGXFSZ, SIG_IGN);
}

// --calibrate: the port opened, its sound waited for, then Calibrate. The
// exit status when the run ends here, nullopt to go on recording.
std::optional<int> CalibrateFirst(const char* mode, const std::string& source,
                                  const journaling::RecordingSettings& settings,
                                  std::int32_t frames, const journaling::Settings& entrySettings,
                                  analysis::RateScale& scale, std::string& portProblem) {
    portProblem.clear();
    PORTINC::OPENCOM(mode);
    PORTINC::TXD(1);
    // Calibrated on the sound itself: a sound input is waited for as a
    // recording waits; a port that fails ends the calibration.
    const bool sounds = portProblem.empty() && WaitForSignal(std::chrono::seconds(5));
    if (stopRequested.load()) {
        Say(Text::tr("ukončeno signálem %1").arg(stopSignal.load()).toStdString());
        return 0;
    }
    if (!sounds) {
        Warn(portProblem.empty() ? Text::tr("Port %1 nedodává žádný zvuk.")
                                       .arg(QString::fromStdString(source))
                                       .toStdString()
                                 : Trimmed(portProblem.substr(0, portProblem.find("\n\n"))));
        return 1;
    }
    if (!Calibrate(settings, frames, entrySettings, scale)) {
        if (!stopRequested.load()) return 1;
        Say(Text::tr("ukončeno signálem %1").arg(stopSignal.load()).toStdString());
        return 0;
    }
    return std::nullopt;
}

// What the journal's writer tells, in the monitor's words.
void TellJournal(const journaling::JournalWriter::Event& e, const QString& where,
                 const QString& longestText) {
    using Kind = journaling::JournalWriter::Event::Kind;
    const QString spool = QString::fromStdString(e.spool);
    switch (e.kind) {
    case Kind::Kept:
    case Kind::Written:
    case Kind::Lost:
        break;
    case Kind::Failing:
        Warn(((e.error ? journaltext::ErrorText(*e.error) : where) +
              Text::tr("; záznamy pokračují a čekající (%1) se uchovávají v %2, dokud deník "
                       "neodpoví; zkouší se znovu v rostoucích odstupech, nejvýš po %3")
                  .arg(e.waiting)
                  .arg(spool, longestText))
                 .toStdString());
        break;
    case Kind::Stalled:
        Warn(Text::tr("deník %1 neodpovídá; záznamy pokračují a čekající (%2) se uchovávají "
                      "v %3, dokud neodpoví")
                 .arg(where)
                 .arg(e.waiting)
                 .arg(spool)
                 .toStdString());
        break;
    case Kind::CaughtUp:
        if (e.outage && e.attempts == 0)
            Warn(Text::tr("deník %1 opět odpovídá; čekající záznamy zapsány: %2")
                     .arg(where)
                     .arg(e.caughtUp)
                     .toStdString());
        else if (e.outage)
            Warn(Text::tr("deník %1 opět přijímá záznamy (nezdařených pokusů od %2: %3); "
                          "čekající záznamy zapsány: %4")
                     .arg(where, QString::fromStdString(Time(e.sinceMs)))
                     .arg(e.attempts)
                     .arg(e.caughtUp)
                     .toStdString());
        else
            Warn(Text::tr("deník %1: zapsány záznamy, které uchoval dřívější běh: %2")
                     .arg(where)
                     .arg(e.caughtUp)
                     .toStdString());
        break;
    case Kind::SpoolFailing:
        Warn(Text::tr("čekající záznamy nelze uchovat v souboru (%1); drží se jen v paměti a "
                      "ukončení je ztratí")
                 .arg(QString::fromStdString(e.spoolProblem))
                 .toStdString());
        break;
    case Kind::Full:
        Warn(Text::tr("na deník čeká už %1 záznamů; další se nezapíšou, dokud deník "
                      "neodpoví")
                 .arg(e.waiting)
                 .toStdString());
        break;
    }
}

// What became of each recording's entry, as the writer tells it (on its
// threads), and whether the journal is down.
class Fates {
  public:
    void Note(const journaling::JournalWriter::Event& e) {
        using Kind = journaling::JournalWriter::Event::Kind;
        {
            std::lock_guard lock(mutex_);
            if (e.kind == Kind::Failing || e.kind == Kind::Stalled) down_ = true;
            if (e.kind == Kind::CaughtUp) down_ = false;
            if ((e.kind == Kind::Kept || e.kind == Kind::Written || e.kind == Kind::Lost) &&
                e.ticket != 0 && fates_.count(e.ticket)) {
                Fate& f = fates_[e.ticket];
                if (e.kind == Kind::Written) f = Fate::Written;
                if (e.kind == Kind::Lost) f = Fate::Lost;
                if (e.kind == Kind::Kept && f == Fate::Posted) f = Fate::Kept;
            }
        }
        changed_.notify_all();
    }

    // Posts the entry and waits until it is written, or until `deadline`
    // (or the journal is down) once it is kept: what is printed is not lost.
    // What the recording's line adds: empty when written.
    std::string Journal(journaling::JournalWriter& writer, const journal::Entry& entry,
                        std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = writer.Post(entry);
        fates_.emplace(ticket, Fate::Posted);
        while (!stopRequested.load()) {
            const Fate f = fates_[ticket];
            if (f == Fate::Written || f == Fate::Lost) break;
            if (f == Fate::Kept && (down_ || std::chrono::steady_clock::now() >= deadline)) break;
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        const Fate f = fates_[ticket];
        fates_.erase(ticket);
        // The context spelled out: lupdate takes a class's member for a scope
        // without Text, and the English would be lost.
        if (f == Fate::Lost)
            return "  " +
                   QCoreApplication::translate("Monitor", "(nezapsáno do deníku)").toStdString();
        if (f != Fate::Written)
            return "  " + QCoreApplication::translate("Monitor", "(zatím nezapsáno do deníku)")
                              .toStdString();
        return {};
    }

  private:
    enum class Fate { Posted, Kept, Written, Lost };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Fate> fates_;
    bool down_ = false;
};

// A port that fails: told once with its reason (again only for another
// reason), then counted until it works again; tried again after a pause
// that grows from a second to `longestPause`.
class PortTrouble {
  public:
    PortTrouble(std::string source, std::int64_t longestPause)
        : source_(std::move(source)), longest_(longestPause) {}

    // A failure at `at`; `when(retry)` is when to try again given the pause's
    // end. Returns that time.
    template <typename When>
    std::int64_t Failed(std::int64_t at, const std::string& why, When&& when) {
        if (!trouble_) trouble_ = State{{}, at, 0, 1000};
        ++trouble_->failures;
        const std::int64_t next = when(at + trouble_->pause);
        trouble_->pause = std::min(trouble_->pause * 2, longest_);
        if (why == trouble_->why) return next;
        trouble_->why = why;
        Warn(Time(at) + " " + Trimmed(why) + " " +
             QCoreApplication::translate("Monitor",
                                         "Další pokus v %1, pak v rostoucích odstupech, nejvýš "
                                         "po %2; další nezdary se jen počítají.")
                 .arg(QString::fromStdString(Time(next)), DurationText(longest_))
                 .toStdString());
        return next;
    }

    void Works(std::int64_t at) {
        if (!trouble_) return;
        Warn(
            Time(at) + " " +
            Text::tr("port %1 opět funguje (nezdařených pokusů od %2: %3)")
                .arg(QString::fromStdString(source_), QString::fromStdString(Time(trouble_->since)))
                .arg(trouble_->failures)
                .toStdString());
        trouble_.reset();
    }

  private:
    struct State {
        std::string why;
        std::int64_t since = 0;
        std::int64_t failures = 0;
        std::int64_t pause = 1000;
    };
    std::string source_;
    std::int64_t longest_;
    std::optional<State> trouble_;
};

// What waits is given a moment; a journal that hangs is left behind, what it
// has not taken stays in the spool for the next run.
void FinishJournal(journaling::JournalWriter& writer, const std::string& description) {
    const std::string spool = writer.SpoolPath();
    // A signal ends the monitor within a second; a last recording is given
    // longer, as the window gives its queue at close.
    const auto left = writer.Finish(std::chrono::milliseconds(stopRequested.load() ? 500 : 5000));
    if (left.kept > 0)
        Warn(Text::tr("na deník %1 čekají v %2 záznamy (%3); zapíše je příští spuštění")
                 .arg(QString::fromStdString(description), QString::fromStdString(spool))
                 .arg(left.kept)
                 .toStdString());
    if (left.lost > 0)
        Warn(Text::tr("do deníku %1 se nezapsaly záznamy: %2")
                 .arg(QString::fromStdString(description))
                 .arg(left.lost)
                 .toStdString());
}

Command Monitor() {
    Command c;
    c.name = QStringLiteral("monitor");
    c.description =
        Text::tr("Každou periodu nahraje včelstvo N, jako by to udělal „Záznam“, a každý záznam "
                 "zapíše do deníku; běží bez displeje až do SIGINT nebo SIGTERM. Nastavení jsou "
                 "ta z nastav.cfg v datové složce.");
    c.options = AddOptions;
    c.check = [](const Command& command, const QCommandLineParser& parser) -> cli::Outcome {
        int status = 0;
        if (!ReadPlan(command, parser, &status)) return status;
        // Before the data folder is entered: the program is named from where we started.
        if (parser.isSet(QStringLiteral("on-event")) &&
            OnEventProgram(parser, QDir::currentPath()).empty())
            return cli::Usage(command, Text::tr("--on-event: „%1“ není spustitelný program")
                                           .arg(parser.value(QStringLiteral("on-event"))));
        return std::nullopt;
    };
    c.usageStatus = 2;
    c.ports = true;
    return c;
}

} // namespace

int RunMonitor(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    cli::Started started;
    const QString startDir = QDir::currentPath();
    if (const auto status = cli::Start(Monitor, cli::Arguments(argc, argv), parser, &started))
        return *status;
    const Command& command = started.command;
    int status = 0;
    const auto plan = ReadPlan(command, parser, &status);
    if (!plan) return status;
    const std::string onEventProgram = OnEventProgram(parser, startDir);
    const std::string& colony = plan->colony;
    const std::optional<std::int64_t> period = plan->periodMs;
    const std::int64_t count = plan->count;
    // Temporary files of the window's writes in a run that was killed.
    rt::RemoveStaleTemporaries(rt::CurrentDir());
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
            return cli::Usage(command, Text::tr("--frames je 1 až 10"));
    }
    const std::string location = started.journal;
    const std::string source = cli::PortSource(parser, settings.comPort);

    const journaling::Settings entrySettings =
        journaling::EntrySettings(journaling::Colony(colony), source, settings);

    CatchSignals();

    std::string portProblem;
    acquisition::SetFailureReporter([&](const std::string& m) { portProblem = m; });
    Fourier::FftSetup(2048);

    // The frequency scale of the run, as a started window keeps it.
    analysis::RateScale scale;
    scale.hzPerBin = settings.hzPerBin;
    scale.scaleRate = settings.scaleRate;

    const bool journaling = location != "off";
    const char* mode = settings.comPort == 1 ? "com1:9600,N,8,1" : "com2:9600,N,8,1";
    // A port or a journal that fails is tried again after a pause that grows
    // from a second to the period, so a log is never flooded.
    const std::int64_t longestPause = std::max<std::int64_t>(1000, *period);
    const QString longestText = DurationText(longestPause);

    if (parser.isSet(QStringLiteral("calibrate"))) {
        if (const auto status =
                CalibrateFirst(mode, source, settings, frames, entrySettings, scale, portProblem))
            return *status;
        if (count == 0) return 0;
    }

    Fates fates;
    // Declared before the writer, whose thread tells it of what it wrote.
    std::optional<journaling::EventWatch> watch;
    if (journaling) {
        watch.emplace(journaling::EventWatchOptions{location}, EventLines(onEventProgram));
        watch->EntryWritten(colony); // its recent history now
    }
    std::optional<journaling::JournalWriter> writer;
    const std::string description = journal::DescribeLocation(location);
    const auto onEvent = [&](const journaling::JournalWriter::Event& e) {
        using Kind = journaling::JournalWriter::Event::Kind;
        fates.Note(e);
        if (watch && ((e.kind == Kind::Written && e.ticket != 0) || e.kind == Kind::CaughtUp))
            watch->EntryWritten(colony);
        TellJournal(e, QString::fromStdString(description), longestText);
    };
    if (journaling) {
        // The journal is opened and written on threads of their own: the
        // recordings keep their schedule whatever the journal does.
        journaling::JournalWriter::Options options;
        options.spoolDir = rt::CurrentDir();
        options.longestRetry = std::chrono::milliseconds(longestPause);
        options.openAtStart = true;
        writer.emplace(location, options, onEvent);
    }
    Say(Text::tr("sleduji včelstvo %1 každých %2, snímků na záznam: %3, zdroj %4; deník %5")
            .arg(QString::fromStdString(colony), parser.value(QStringLiteral("every")))
            .arg(frames)
            .arg(QString::fromStdString(source),
                 journaling ? QString::fromStdString(description) : Text::tr("vypnut"))
            .toStdString());

    // Recordings fall on the grid of the period from the start.
    const std::int64_t anchor = journal::NowMs();
    const auto slotAfter = [&](std::int64_t t) {
        if (*period == 0) return t;
        return anchor + ((t - anchor) / *period + 1) * *period;
    };
    PortTrouble trouble(source, longestPause);
    std::int64_t next = anchor;
    const auto portFailed = [&](std::int64_t at, const std::string& why) {
        next = trouble.Failed(at, why, [&](std::int64_t retry) {
            return *period > 0 ? std::min(retry, slotAfter(at)) : retry;
        });
    };

    std::int64_t done = 0;
    while (!stopRequested.load()) {
        WaitUntil(next);
        if (stopRequested.load()) break;
        const std::int64_t started = journal::NowMs();
        // A period: reopen the port, wait for its sound, record, journal.
        portProblem.clear();
        acquisition::ForgetReportedFailures();
        PORTINC::OPENCOM(mode);
        PORTINC::TXD(1);
        if (!portProblem.empty() || DeviceGone(source)) {
            // The window's advice after the first paragraph is for a window.
            portFailed(started, portProblem.empty()
                                    ? Text::tr("zařízení portu %1 zmizelo.")
                                          .arg(QString::fromStdString(source))
                                          .toStdString()
                                    : portProblem.substr(0, portProblem.find("\n\n")));
            continue;
        }
        // A sound input just opened reads silence until its first sound comes.
        if (!WaitForSignal(std::chrono::seconds(5))) {
            if (stopRequested.load()) break;
            portFailed(started, portProblem.empty()
                                    ? Text::tr("Port %1 nedodává žádný zvuk.")
                                          .arg(QString::fromStdString(source))
                                          .toStdString()
                                    : portProblem.substr(0, portProblem.find("\n\n")));
            continue;
        }
        const auto r =
            journaling::RecordHeadless(settings, frames, entrySettings, scale, stopRequested);
        if (!r) break; // stopped: the recording under way is dropped
        // A port that failed during the recording read silence: nothing to journal.
        if (DeviceGone(source) || !portProblem.empty() || !acquisition::DeliversSignal()) {
            portFailed(started,
                       Text::tr("Port %1 během záznamu přestal fungovat, záznam se zahazuje.")
                           .arg(QString::fromStdString(source))
                           .toStdString());
            continue;
        }
        trouble.Works(started);
        ++done;
        const bool last = count > 0 && done >= count;
        next = slotAfter(journal::NowMs());
        std::string journaled;
        if (writer) {
            // The line waits for the entry to be written, at most until the
            // next recording is due (a second when they follow at once).
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(std::max<std::int64_t>(
                                      *period > 0 ? next - journal::NowMs() : 1000, 0));
            journaled = fates.Journal(*writer, r->entry, deadline);
        }
        Say(Time(r->entry.timeMs) + "  " +
            Text::tr("včelstvo %1").arg(QString::fromStdString(colony)).toStdString() + "  " +
            SpectrumText(*r) + journaled +
            (last
                 ? ""
                 : "  " +
                       Text::tr("další %1").arg(QString::fromStdString(Time(next))).toStdString()));
        if (last) break;
    }
    if (writer) FinishJournal(*writer, description);
    // The events of what was written last; a signal gives them a moment only.
    if (watch) watch->Finish(std::chrono::milliseconds(stopRequested.load() ? 200 : 5000));
    if (stopRequested.load())
        Say(Text::tr("ukončeno signálem %1; rozpracovaný záznam se zahodil")
                .arg(stopSignal.load())
                .toStdString());
    acquisition::SetFailureReporter({});
    // A sound input's thread ends while Qt Multimedia is still there.
    acquisition::ResetLines();
    if (source.rfind("audio", 0) == 0) {
        // Qt Multimedia tears its PulseAudio context down in an exit handler
        // while that context's own thread may still dispatch (an abort now and
        // then); everything is written, so the exit handlers are skipped.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}

} // namespace commands
