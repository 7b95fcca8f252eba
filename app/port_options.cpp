/*
 * Turns the words given for --com1 and --com2 into endpoints hung on the two ports. AddLineOptions
 * declares the options; once they are parsed, InstallEndpoints sends each text, or the port's
 * default, through ParsePortChoice and hands the choice to MakeEndpoint. A text that cannot be
 * used leaves as an rt::Error naming the option, before either port is changed. ListAudioInputs
 * stands apart and prints the names that audio:INPUT can take.
 */
#include "app/port_options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "acquisition/audio_source.h"
#include "acquisition/serial_port.h"
#include "runtime/runtime.h"

namespace app {

using acquisition::AudioInput;
using acquisition::AudioInputs;
using acquisition::ClockMaker;
using acquisition::DefaultDevice;
using acquisition::MakeEndpoint;
using acquisition::PortChoice;

namespace {

// Works byte by byte, so the result has the same length as the input and ParsePortChoice can use
// one offset in both strings. The cast is needed because tolower is undefined for negative char
// values, such as the bytes of accented letters.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// compare stops at the end of a shorter s, which then simply differs from the prefix, so no length
// check is needed.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The length is tested first: for a shorter s the subtraction would wrap around and compare would
// throw.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Being noreturn, it lets ParsePortChoice end on a call to it without a return. A message reads
// "--com2 tone:x: the frequency must be...".
[[noreturn]] void bad(int port, const std::string& text, const std::string& why) {
    throw rt::Error("--com" + std::to_string(port) + " " + text + ": " + why);
}

// Indexed by port - 1, as ports count from 1.
const char* const kOptions[] = {"com1", "com2"};

} // namespace

// Keywords are matched in the lowercased key, but paths and device names are cut from text, so
// their case survives. The order of the tests matters where forms overlap, and "none" returns the
// choice as constructed.
PortChoice ParsePortChoice(const std::string& text, int port) {
    const std::string key = lower(text);
    PortChoice choice;
    if (key == "none") return choice;
    if (key == "hive" || startsWith(key, "hive:")) {
        choice.kind = PortChoice::Kind::Hive;
        // Plain "hive" keeps the default seed. "hive:12" gives 12, while "hive:", "hive:12x" and a
        // number too large for the seed are refused.
        if (key.size() > 4) {
            const char* first = key.data() + 5;
            const char* last = key.data() + key.size();
            const auto [p, ec] = std::from_chars(first, last, choice.seed);
            if (ec != std::errc() || p != last) bad(port, text, "the seed is not a whole number");
        }
        return choice;
    }
    if (startsWith(key, "tone:")) {
        choice.kind = PortChoice::Kind::Tone;
        // from_chars: a decimal point whatever the user's locale says.
        const char* first = text.data() + 5;
        const char* last = text.data() + text.size();
        const auto [p, ec] = std::from_chars(first, last, choice.frequency);
        // from_chars also accepts "inf" and "nan", hence the finite test; p != last refuses
        // trailing characters, as in "tone:440Hz".
        if (ec != std::errc() || p != last || !std::isfinite(choice.frequency) ||
            choice.frequency <= 0.0L)
            bad(port, text, "the frequency must be a positive number of hertz, such as tone:440");
        return choice;
    }
    // Has to come before the device test, or an absolute path such as /home/bees/Hive.WAV would be
    // taken for a device because of its leading slash.
    if (startsWith(key, "wav:") || endsWith(key, ".wav")) {
        choice.kind = PortChoice::Kind::Wav;
        choice.path = startsWith(key, "wav:") ? text.substr(4) : text;
        if (choice.path.empty()) bad(port, text, "no file named");
        return choice;
    }
    if (key == "audio" || startsWith(key, "audio:")) {
        choice.kind = PortChoice::Kind::Audio;
        // Both "audio" and "audio:" leave the path empty; "audio:USB" gives "USB".
        choice.path = key.size() > 6 ? text.substr(6) : std::string();
        return choice;
    }
    if (key == "serial" || startsWith(key, "serial:")) {
        // A bare "serial:" is refused rather than read as "serial", so a forgotten device name
        // does not quietly open the usual one.
        if (key == "serial:")
            bad(port, text,
                "no device named; use serial for the port's usual device (" + DefaultDevice(port) +
                    ") or serial:DEVICE, such as serial:/dev/ttyUSB0");
        choice.kind = PortChoice::Kind::Device;
        choice.path = key.size() > 7 ? text.substr(7) : DefaultDevice(port);
        return choice;
    }
#ifdef Q_OS_WIN
    // The key is lowercase, so COM3 matches here as com3 does.
    const bool device = startsWith(key, "com") || startsWith(key, "\\\\.\\");
#else
    const bool device = startsWith(key, "/");
#endif
    if (device) {
        choice.kind = PortChoice::Kind::Device;
        choice.path = text;
        return choice;
    }
    bad(port, text,
        "not something that can hang on a port; use hive, tone:HZ, wav:FILE, audio, serial, a "
        "device such as /dev/ttyUSB0, or none");
}

void AddLineOptions(QCommandLineParser& parser) {
    // The default is only described here, not set on the parser; InstallEndpoints applies it, so
    // the two have to be changed together.
    const QString what = QStringLiteral(
        "What hangs on COM%1: hive (the simulated hive; hive:SEED for another colony), "
        "tone:HZ (a pure tone), wav:FILE (a WAV recording played in a loop), audio (the "
        "sound card's default input; audio:INPUT for another, by its id or the beginning of "
        "its description, see --list-audio), serial (the real port, %2), a device such as "
        "/dev/ttyUSB0, or none. Default: %3.");
    for (int port = 1; port <= 2; ++port)
        parser.addOption(QCommandLineOption(
            QString::fromLatin1(kOptions[port - 1]),
            what.arg(port)
                .arg(QString::fromStdString(DefaultDevice(port)))
                .arg(port == 1 ? QStringLiteral("hive") : QStringLiteral("none")),
            QStringLiteral("WHAT")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("list-audio"),
        QStringLiteral("Print the sound inputs (id, then description) that audio:INPUT can "
                       "name, and exit.")));
}

// False means the option was not given and the caller should go on; true means the list was asked
// for, even when there was no input to print.
bool ListAudioInputs(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("list-audio"))) return false;
    const std::vector<AudioInput> inputs = AudioInputs();
    if (inputs.empty())
        std::printf("No sound input is available (no sound server is running, or it has no "
                    "input).\n");
    for (const AudioInput& input : inputs)
        std::printf("%s\t%s%s\n", input.id.c_str(), input.description.c_str(),
                    input.isDefault ? "\t(default)" : "");
    std::fflush(stdout);
    return true;
}

// Both endpoints are made before either is set, so a wrong --com2 throws while COM1 still has what
// it had.
void InstallEndpoints(const QCommandLineParser& parser, const ClockMaker& clock) {
    std::shared_ptr<PORTINC::LineEndpoint> endpoints[2];
    for (int port = 1; port <= 2; ++port) {
        const QString option = QString::fromLatin1(kOptions[port - 1]);
        // An option given with an empty value counts as set: it does not fall back to the default
        // but is refused by ParsePortChoice.
        const std::string text = parser.isSet(option) ? parser.value(option).toStdString()
                                 : port == 1          ? std::string("hive")
                                                      : std::string("none");
        endpoints[port - 1] = MakeEndpoint(ParsePortChoice(text, port), clock);
    }
    for (int port = 1; port <= 2; ++port)
        PORTINC::SetEndpoint(port, endpoints[port - 1]);
}

} // namespace app
