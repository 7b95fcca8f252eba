// `hive-analyzer monitor`: unattended recordings at a fixed period, each one
// journaled, for a machine at the apiary without a display. Its steps are
// here; what it prints and its journal are beside (commands/monitor_parts.h).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "acquisition/portinc.h"
#include "analysis/true_peaks.h"
#include "cli/command.h"
#include "cli/options.h"
#include "commands/commands.h"
#include "commands/monitor_parts.h"
#include "journal/journal.h"
#include "journaling/headless.h"
#include "journaling/settings.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace commands {

namespace monitor {

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};

namespace {

using cli::Command;

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Monitor)
};

void OnSignal(int sig) {
    stopSignal.store(sig);
    stopRequested.store(true);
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

// Whether the device a port names has gone (a USB converter pulled out).
bool DeviceGone(const std::string& source) {
    if (source.empty() || source[0] != '/') return false;
    struct stat st {};
    return ::stat(source.c_str(), &st) != 0;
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

// What the run is: the options' values, the settings of nastav.cfg in the
// data folder and what hangs on the port.
struct Run {
    Plan plan;
    QString every; // the period as written
    bool calibrate = false;
    std::string onEventProgram;
    journaling::RecordingSettings settings;
    std::int32_t frames = 0;
    std::string location; // the journal ("off" for none)
    std::string source;
    const char* mode = nullptr; // the port as PORTINC::OPENCOM takes it
    journaling::Settings entrySettings;
    // The frequency scale of the run, as a started window keeps it.
    analysis::RateScale scale;
    // A port or a journal that fails is tried again after a pause that grows
    // from a second to the period, so a log is never flooded.
    std::int64_t longestPause = 0;
};

// The run the command line and nastav.cfg ask for; nullopt after telling a
// usage error. Told too: what nastav.cfg holds that cannot be used.
std::optional<Run> ReadRun(const cli::Started& started, const QCommandLineParser& parser,
                           const QString& startDir, int* status) {
    const Command& command = started.command;
    const auto plan = ReadPlan(command, parser, status);
    if (!plan) return std::nullopt;
    Run run;
    run.plan = *plan;
    run.every = parser.value(QStringLiteral("every"));
    run.calibrate = parser.isSet(QStringLiteral("calibrate"));
    run.onEventProgram = OnEventProgram(parser, startDir);
    // Temporary files of the window's writes in a run that was killed.
    rt::RemoveStaleTemporaries(rt::CurrentDir());
    std::vector<std::string> problems;
    run.settings = journaling::ReadRecordingSettings(rt::CurrentDir(), &problems);
    for (const auto& p : problems)
        Warn(Text::tr("nastav.cfg: %1 (použije se výchozí hodnota)")
                 .arg(QString::fromStdString(p))
                 .toStdString());
    run.frames = run.settings.recordSeconds;
    if (parser.isSet(QStringLiteral("frames"))) {
        bool ok = false;
        run.frames = parser.value(QStringLiteral("frames")).toInt(&ok);
        if (!ok || run.frames < 1 || run.frames > 10) {
            *status = cli::Usage(command, Text::tr("--frames je 1 až 10"));
            return std::nullopt;
        }
    }
    run.location = started.journal;
    run.source = cli::PortSource(parser, run.settings.comPort);
    run.mode = run.settings.comPort == 1 ? "com1:9600,N,8,1" : "com2:9600,N,8,1";
    run.entrySettings =
        journaling::EntrySettings(journaling::Colony(run.plan.colony), run.source, run.settings);
    run.scale.hzPerBin = run.settings.hzPerBin;
    run.scale.scaleRate = run.settings.scaleRate;
    run.longestPause = std::max<std::int64_t>(1000, run.plan.periodMs);
    return run;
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

// Opens the run's port afresh and sets its line as a recording needs it; what
// fails is in `problem` (the port's failure reporter writes it there).
void OpenPort(const Run& run, std::string& problem) {
    problem.clear();
    PORTINC::OPENCOM(run.mode);
    PORTINC::TXD(1);
}

QString NoSound(const Run& run) {
    return Text::tr("Port %1 nedodává žádný zvuk.").arg(QString::fromStdString(run.source));
}

QString StoppedLine() {
    return Text::tr("ukončeno signálem %1").arg(stopSignal.load());
}

// --calibrate: the port opened, its sound waited for, then Calibrate. The
// exit status when the run ends here, nullopt to go on recording.
std::optional<int> CalibrateFirst(Run& run, std::string& portProblem) {
    OpenPort(run, portProblem);
    // Calibrated on the sound itself: a sound input is waited for as a
    // recording waits; a port that fails ends the calibration.
    const bool sounds = portProblem.empty() && WaitForSignal(std::chrono::seconds(5));
    if (stopRequested.load()) {
        Say(StoppedLine().toStdString());
        return 0;
    }
    if (!sounds) {
        Warn(portProblem.empty() ? NoSound(run).toStdString()
                                 : Trimmed(FirstParagraph(portProblem)));
        return 1;
    }
    if (!Calibrate(run.settings, run.frames, run.entrySettings, run.scale)) {
        if (!stopRequested.load()) return 1;
        Say(StoppedLine().toStdString());
        return 0;
    }
    return std::nullopt;
}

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

// When the recordings fall: on the grid of the period from the start, a port
// that fails tried again sooner (PortTrouble), never later than the next slot.
class Schedule {
  public:
    explicit Schedule(const Run& run)
        : periodMs_(run.plan.periodMs), anchor_(journal::NowMs()), next_(anchor_),
          trouble_(run.source, run.longestPause) {}

    std::int64_t Next() const { return next_; }
    void PortFailed(std::int64_t at, const std::string& why) {
        next_ = trouble_.Failed(at, why, [&](std::int64_t retry) {
            return periodMs_ > 0 ? std::min(retry, SlotAfter(at)) : retry;
        });
    }
    void PortWorks(std::int64_t at) { trouble_.Works(at); }
    // A recording done: the next one is due at the next slot.
    void Recorded() { next_ = SlotAfter(journal::NowMs()); }
    // How long a recording's line may wait for its entry to be written: until
    // the next recording is due (a second when they follow at once).
    std::chrono::steady_clock::time_point LineDeadline() const {
        return std::chrono::steady_clock::now() +
               std::chrono::milliseconds(
                   std::max<std::int64_t>(periodMs_ > 0 ? next_ - journal::NowMs() : 1000, 0));
    }

  private:
    std::int64_t SlotAfter(std::int64_t t) const {
        if (periodMs_ == 0) return t;
        return anchor_ + ((t - anchor_) / periodMs_ + 1) * periodMs_;
    }

    std::int64_t periodMs_;
    std::int64_t anchor_;
    std::int64_t next_;
    PortTrouble trouble_;
};

// What one period gave: a recording, or why the port failed, or a stop.
struct Period {
    std::optional<journaling::HeadlessRecording> recording;
    std::string failure; // non-empty: the port failed
    bool stopped = false;
};

// One period: the port reopened, its sound waited for, one recording (which
// may measure the run's scale anew). A port that failed during the recording
// read silence: nothing to journal.
Period RecordOnce(Run& run, std::string& portProblem) {
    const auto failed = [](std::string why) { return Period{std::nullopt, std::move(why), false}; };
    // Each period tells the port's failure anew.
    acquisition::ForgetReportedFailures();
    OpenPort(run, portProblem);
    if (!portProblem.empty() || DeviceGone(run.source))
        return failed(portProblem.empty() ? Text::tr("zařízení portu %1 zmizelo.")
                                                .arg(QString::fromStdString(run.source))
                                                .toStdString()
                                          : FirstParagraph(portProblem));
    // A sound input just opened reads silence until its first sound comes.
    if (!WaitForSignal(std::chrono::seconds(5))) {
        if (stopRequested.load()) return Period{std::nullopt, {}, true};
        return failed(portProblem.empty() ? NoSound(run).toStdString()
                                          : FirstParagraph(portProblem));
    }
    Period period;
    period.recording = journaling::RecordHeadless(run.settings, run.frames, run.entrySettings,
                                                  run.scale, stopRequested);
    // Stopped: the recording under way is dropped.
    if (!period.recording) return Period{std::nullopt, {}, true};
    if (DeviceGone(run.source) || !portProblem.empty() || !acquisition::DeliversSignal())
        return failed(Text::tr("Port %1 během záznamu přestal fungovat, záznam se zahazuje.")
                          .arg(QString::fromStdString(run.source))
                          .toStdString());
    return period;
}

// The recordings until a stop or --count, each journaled and told in a line.
void RecordingLoop(Run& run, MonitorJournal& journal, std::string& portProblem) {
    Schedule schedule(run);
    std::int64_t done = 0;
    while (!stopRequested.load()) {
        WaitUntil(schedule.Next());
        if (stopRequested.load()) break;
        const std::int64_t started = journal::NowMs();
        const Period period = RecordOnce(run, portProblem);
        if (period.stopped) break;
        if (!period.recording) {
            schedule.PortFailed(started, period.failure);
            continue;
        }
        schedule.PortWorks(started);
        ++done;
        const bool last = run.plan.count > 0 && done >= run.plan.count;
        schedule.Recorded();
        const std::string journaled =
            journal.Post(period.recording->entry, schedule.LineDeadline());
        Say(RecordingLine(*period.recording, run.plan.colony, journaled,
                          last ? std::nullopt : std::optional(schedule.Next())));
        if (last) break;
    }
}

// The first line: what the run does.
QString StartLine(const Run& run, const MonitorJournal& journal) {
    return Text::tr("sleduji včelstvo %1 každých %2, snímků na záznam: %3, zdroj %4; deník %5")
        .arg(QString::fromStdString(run.plan.colony), run.every)
        .arg(run.frames)
        .arg(QString::fromStdString(run.source),
             journal.On() ? QString::fromStdString(journal.Description()) : Text::tr("vypnut"));
}

// After the last recording or a stop: the stop told, the port let go.
int End(const Run& run) {
    if (stopRequested.load())
        Say(Text::tr("ukončeno signálem %1; rozpracovaný záznam se zahodil")
                .arg(stopSignal.load())
                .toStdString());
    acquisition::SetFailureReporter({});
    // A sound input's thread ends while Qt Multimedia is still there.
    acquisition::ResetLines();
    if (run.source.rfind("audio", 0) == 0) {
        // Qt Multimedia tears its PulseAudio context down in an exit handler
        // while that context's own thread may still dispatch (an abort now and
        // then); everything is written, so the exit handlers are skipped.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}

} // namespace

} // namespace monitor

int RunMonitor(int argc, char** argv) {
    using namespace monitor;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    cli::Started started;
    const QString startDir = QDir::currentPath();
    if (const auto status = cli::Start(Monitor, cli::Arguments(argc, argv), parser, &started))
        return *status;
    int status = 0;
    std::optional<Run> run = ReadRun(started, parser, startDir, &status);
    if (!run) return status;
    CatchSignals();
    std::string portProblem;
    acquisition::SetFailureReporter([&](const std::string& m) { portProblem = m; });
    Fourier::FftSetup(2048);
    if (run->calibrate) {
        if (const auto end = CalibrateFirst(*run, portProblem)) return *end;
        if (run->plan.count == 0) return 0;
    }
    MonitorJournal journal(run->location, run->plan.colony, run->onEventProgram, run->longestPause);
    Say(StartLine(*run, journal).toStdString());
    RecordingLoop(*run, journal, portProblem);
    journal.Finish();
    return End(*run);
}

} // namespace commands
