/*
 * Turns the texts of --com1 and --com2 into endpoints for the two ports. ParsePortChoice
 * recognises a text by its prefix or ending and fills a PortChoice, InstallEndpoints passes that
 * to MakeEndpoint and sets the results, and a text that fits nothing ends in rt::Error. Matching
 * uses a lower-case copy, while paths and device names are cut from the text as typed.
 */
#include "cli/port_options.h"

#include <QCoreApplication>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "acquisition/audio_source.h"
#include "acquisition/serial_port.h"
#include "cli/command.h"
#include "runtime/runtime.h"

namespace cli {

using acquisition::AudioInput;
using acquisition::AudioInputs;
using acquisition::DefaultDevice;
using acquisition::MakeEndpoint;
using acquisition::PortChoice;

namespace {

// Works byte by byte, so the result is as long as the input and an offset found in one holds in
// the other. The cast to unsigned char is needed because tolower is undefined for negative values,
// which the bytes of accented UTF-8 letters can be.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// compare clamps the length to what s has, so a shorter s is merely unequal.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The size check comes first: with a shorter s the unsigned subtraction would wrap and compare
// would throw.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// why: a translated text.
[[noreturn]] void refuse(int port, const std::string& text, const std::string& why) {
    throw rt::Error("--com" + std::to_string(port) + " " + text + ": " + why);
}

// why: a text marked for translation in the context "acquisition".
[[noreturn]] void bad(int port, const std::string& text, const char* why) {
    // The literal stays untranslated up to here, so it is looked up in the language installed when
    // the error occurs.
    refuse(port, text, QCoreApplication::translate("acquisition", why).toStdString());
}

// Indexed by port - 1, as ports count from 1.
const char* const kOptions[] = {"com1", "com2"};

} // namespace

// The order of the tests matters: "/home/hum.wav" is a recording because the .wav ending is tested
// before the leading slash of a device. "none" returns the PortChoice as default-constructed.
PortChoice ParsePortChoice(const std::string& text, int port) {
    const std::string key = lower(text);
    PortChoice choice;
    if (key == "none") return choice;
    if (key == "hive" || startsWith(key, "hive:")) {
        choice.kind = PortChoice::Kind::Hive;
        // Longer than "hive" means a colon is present, so the seed starts at index 5: "hive:42"
        // reads 42. A bare "hive:" gives from_chars nothing to read and is refused, while plain
        // "hive" keeps the default seed.
        if (key.size() > 4) {
            const char* first = key.data() + 5;
            const char* last = key.data() + key.size();
            const auto [p, ec] = std::from_chars(first, last, choice.seed);
            // from_chars stops at the first character it cannot use, so p must have reached the
            // end; otherwise "hive:42x" would pass as 42.
            if (ec != std::errc() || p != last)
                bad(port, text, QT_TRANSLATE_NOOP("acquisition", "semínko není celé číslo"));
        }
        return choice;
    }
    if (startsWith(key, "tone:")) {
        choice.kind = PortChoice::Kind::Tone;
        // from_chars: a decimal point whatever the user's locale says.
        const char* first = text.data() + 5;
        const char* last = text.data() + text.size();
        const auto [p, ec] = std::from_chars(first, last, choice.frequency);
        // from_chars also accepts "inf" and "nan", hence the isfinite test beside the one for zero
        // and negative values.
        if (ec != std::errc() || p != last || !std::isfinite(choice.frequency) ||
            choice.frequency <= 0.0L)
            bad(port, text,
                QT_TRANSLATE_NOOP("acquisition",
                                  "kmitočet musí být kladný počet hertzů, například tone:440"));
        return choice;
    }
    if (startsWith(key, "wav:") || endsWith(key, ".wav")) {
        choice.kind = PortChoice::Kind::Wav;
        // Only an explicit prefix is cut off: "wav:Hum.wav" gives "Hum.wav", and a bare "Hum.WAV"
        // is kept whole with its capitals. An empty path can therefore come only from "wav:".
        choice.path = startsWith(key, "wav:") ? text.substr(4) : text;
        if (choice.path.empty())
            bad(port, text, QT_TRANSLATE_NOOP("acquisition", "není zadán soubor"));
        return choice;
    }
    if (key == "audio" || startsWith(key, "audio:")) {
        choice.kind = PortChoice::Kind::Audio;
        // "audio" and "audio:" both leave the path empty, which names no particular input.
        choice.path = key.size() > 6 ? text.substr(6) : std::string();
        return choice;
    }
    if (key == "serial" || startsWith(key, "serial:")) {
        // Refused rather than taken as plain "serial", with the port's usual device named in the
        // message.
        if (key == "serial:")
            refuse(port, text,
                   QCoreApplication::translate(
                       "acquisition",
                       "není zadáno zařízení; použijte serial pro obvyklé zařízení "
                       "portu (%1) nebo serial:DEVICE, například serial:/dev/ttyUSB0")
                       .arg(QString::fromStdString(DefaultDevice(port)))
                       .toStdString());
        choice.kind = PortChoice::Kind::Device;
        // Past the refusal above, a key longer than 7 has a device after the colon; otherwise it
        // is exactly "serial".
        choice.path = key.size() > 7 ? text.substr(7) : DefaultDevice(port);
        return choice;
    }
#ifdef Q_OS_WIN
    const bool device = startsWith(key, "com") || startsWith(key, "\\\\.\\");
#else
    const bool device = startsWith(key, "/");
#endif
    if (device) {
        choice.kind = PortChoice::Kind::Device;
        choice.path = text;
        return choice;
    }
    // bad never returns, so the function needs no return value here.
    bad(port, text,
        QT_TRANSLATE_NOOP("acquisition",
                          "to na port připojit nelze; použijte hive, tone:HZ, wav:FILE, audio, "
                          "serial, zařízení jako /dev/ttyUSB0, nebo none"));
}

void AddLineOptions(QCommandLineParser& parser) {
    const QString what = QCoreApplication::translate(
        "acquisition",
        "Co je připojeno na COM%1: hive (simulovaný úl; hive:SEED pro jiné včelstvo), "
        "tone:HZ (čistý tón), wav:FILE (nahrávka WAV přehrávaná dokola), audio (výchozí vstup "
        "zvukové karty; audio:INPUT pro jiný, podle jeho id nebo začátku popisu, viz "
        "--list-audio), serial (skutečný port, %2), zařízení jako /dev/ttyUSB0, nebo none. "
        "Výchozí: %3.");
    // Each arg call fills the lowest-numbered marker still left, so the chain must keep the order
    // port, device, default.
    for (int port = 1; port <= 2; ++port)
        parser.addOption(QCommandLineOption(
            QString::fromLatin1(kOptions[port - 1]),
            what.arg(port)
                .arg(QString::fromStdString(DefaultDevice(port)))
                .arg(port == 1 ? QStringLiteral("hive") : QStringLiteral("none")),
            QCoreApplication::translate("acquisition", "CO")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("list-audio"),
        QCoreApplication::translate("acquisition",
                                    "Vypsat zvukové vstupy (id, pak popis), které audio:INPUT "
                                    "může jmenovat, a skončit.")));
}

// The -1 cannot be confused with an exit status, so the caller can go on when it sees it. Having
// no inputs is not a failure: it prints a line saying so and returns 0.
int ListAudioInputs(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("list-audio"))) return -1;
    std::string why;
    const std::vector<AudioInput> inputs = AudioInputs(&why);
    if (!why.empty()) {
        Tell(QString(), why);
        return 1;
    }
    if (inputs.empty())
        std::printf("%s\n", QCoreApplication::translate(
                                "acquisition", "Žádný zvukový vstup není k dispozici (neběží "
                                               "zvukový server, nebo nemá žádný vstup).")
                                .toLocal8Bit()
                                .constData());
    // One input a line, its fields separated by tabs, with a third field only for the default
    // input. The temporary byte array holding that mark lives until printf has returned.
    for (const AudioInput& input : inputs)
        std::printf("%s\t%s%s\n", input.id.c_str(), input.description.c_str(),
                    input.isDefault
                        ? ("\t" + QCoreApplication::translate("acquisition", "(výchozí)"))
                              .toLocal8Bit()
                              .constData()
                        : "");
    std::fflush(stdout);
    return 0;
}

void InstallEndpoints(const QCommandLineParser& parser) {
    std::shared_ptr<acquisition::LineEndpoint> endpoints[2];
    for (int port = 1; port <= 2; ++port) {
        const QString option = QString::fromLatin1(kOptions[port - 1]);
        const std::string text = parser.isSet(option) ? parser.value(option).toStdString()
                                 : port == 1          ? std::string("hive")
                                                      : std::string("none");
        // Either call may throw, so the endpoints are only collected here.
        endpoints[port - 1] = MakeEndpoint(ParsePortChoice(text, port));
    }
    // Reached only when both endpoints exist: a bad --com2 leaves COM1 as it was too.
    for (int port = 1; port <= 2; ++port)
        acquisition::SetEndpoint(port, endpoints[port - 1]);
}

} // namespace cli
