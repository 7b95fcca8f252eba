// The command line's choice of what hangs on COM1 and COM2: --com1 WHAT and
// --com2 WHAT (and --list-audio), read into the port choices that
// acquisition/endpoints.h builds.
#pragma once

#include <QCommandLineParser>

#include <string>

#include "acquisition/endpoints.h"

namespace cli {

// "none", "hive", "hive:SEED", "tone:HZ", "wav:FILE" (or any name ending in
// .wav), "audio" or "audio:INPUT" (the sound card's input), "serial" (the
// port's usual device), or a device path such as
// /dev/ttyUSB0. Throws rt::Error saying what is wrong.
acquisition::PortChoice ParsePortChoice(const std::string& text, int port);

// --com1 WHAT and --com2 WHAT, and --list-audio.
void AddLineOptions(QCommandLineParser& parser);
// When --list-audio is given: prints the sound inputs (id and description)
// and returns the program's exit status, 1 when the sound system cannot be
// reached; -1 without the option. Needs a Qt application object.
int ListAudioInputs(const QCommandLineParser& parser);
// Builds both ports' endpoints from the parsed options (COM1 = hive and
// COM2 = none when not given) and installs them; throws rt::Error, before
// installing anything, when one cannot be built.
void InstallEndpoints(const QCommandLineParser& parser);

} // namespace cli
