// What hangs on COM1 or COM2: the simulated converter hearing a synthetic
// hive, a WAV file, a pure tone or the sound card, a real serial device, or
// nothing. The
// command line's words for these are read in cli/port_options.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "acquisition/converter.h"
#include "acquisition/portinc.h"

namespace acquisition {

// What hangs on one COM port.
struct PortChoice {
    enum class Kind { None, Hive, Tone, Wav, Audio, Device };
    Kind kind = Kind::None;
    std::uint64_t seed = 1;       // Hive
    long double frequency = 0.0L; // Tone, Hz
    std::string path;             // Wav: the file; Audio: the input (empty: the
                                  // default); Device: the device name
};

// nullptr for None. A simulated converter runs on the paced clock
// (acquisition::seams::SimulatedClock in a test). Throws rt::Error for a WAV
// file that cannot be used. (make_endpoint.cpp)
std::shared_ptr<acquisition::LineEndpoint> MakeEndpoint(const PortChoice& choice);

} // namespace acquisition
