// What hangs on COM1 and COM2, as the command line names it: the simulated
// converter hearing a synthetic hive, a WAV file or a pure tone, a real serial
// device, or nothing.
#pragma once

#include <QCommandLineParser>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"

namespace acquisition {

// What hangs on one COM port, as the command line names it.
struct PortChoice {
    enum class Kind { None, Hive, Tone, Wav, Audio, Device };
    Kind kind = Kind::None;
    std::uint64_t seed = 1;       // Hive
    long double frequency = 0.0L; // Tone, Hz
    std::string
        path; // Wav: the file; Audio: the input (empty: the default); Device: the device name
};

// "none", "hive", "hive:SEED", "tone:HZ", "wav:FILE" (or any name ending in
// .wav), "audio" or "audio:INPUT" (the sound card's input), "serial" (the
// port's usual device), or a device path such as
// /dev/ttyUSB0. Throws rt::Error saying what is wrong.
PortChoice ParsePortChoice(const std::string& text, int port);

// Makes the simulated converter's clock; by default MakePacedClock().
using ClockMaker = std::function<std::unique_ptr<ConverterClock>()>;

// nullptr for None. Throws rt::Error for a WAV file that cannot be used.
std::shared_ptr<PORTINC::LineEndpoint> MakeEndpoint(const PortChoice& choice,
                                                    const ClockMaker& clock = {});

// --com1 WHAT and --com2 WHAT, and --list-audio.
void AddLineOptions(QCommandLineParser& parser);
// When --list-audio is given: prints the sound inputs (id and description)
// and returns true. Needs a Qt application object.
bool ListAudioInputs(const QCommandLineParser& parser);
// Builds both ports' endpoints from the parsed options (COM1 = hive and
// COM2 = none when not given) and installs them; throws rt::Error, before
// installing anything, when one cannot be built.
void InstallEndpoints(const QCommandLineParser& parser, const ClockMaker& clock = {});

} // namespace acquisition
