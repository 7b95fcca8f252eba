// The acquisition's collaborators a test may replace (rt::Seam,
// runtime/seam.h). What hangs on COM1 and COM2 and whom the lines tell a
// failure are not among them: the program itself sets those for every run
// (SetEndpoint, SetFailureReporter in portinc.h), and a test sets them the
// same way.
#pragma once

#include <memory>
#include <string>

#include "acquisition/clock.h"
#include "runtime/seam.h"

namespace acquisition::seams {

// The clock of each simulated converter MakeEndpoint makes (the hive, a tone,
// a WAV file, the sound card). Empty: MakePacedClock(), paced by the machine's
// own clock.
inline rt::Seam<std::unique_ptr<ConverterClock>()> SimulatedClock;

// The file of the sound module (hive-analyzer-sound.so), loaded at the first
// use of a sound input; the sound system then stays for the process (Qt
// Multimedia reaches a sound server once per process). Empty: the module
// beside the program, else where the package puts it.
inline rt::Seam<std::string()> SoundModule;

inline void ResetAll() {
    SimulatedClock.Reset();
    SoundModule.Reset();
}

} // namespace acquisition::seams
