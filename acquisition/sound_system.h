// What the sound card's input needs of the sound system. Qt Multimedia and the
// sound server's libraries behind it take as long to load as the rest of the
// program's libraries together, so they live in a module of their own
// (qt_sound.cpp), loaded when a sound input is first used; a start on the
// simulated hive or a serial port never loads it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/sample_ring.h"

namespace acquisition {

// What a sound input is called: Qt's id for it, and its description.
struct AudioInput {
    std::string id, description;
    bool isDefault = false;
};

// One input being heard, on a thread of its own that writes into a ring.
// Destroying it stops the input and lets go of the ring.
class SoundCapture {
  public:
    virtual ~SoundCapture() = default;
    virtual std::string Description() const = 0;
    // True once the input has reported an error, with what it said.
    virtual bool Failed(std::string& why) = 0;
};

class SoundSystem {
  public:
    virtual ~SoundSystem() = default;
    // The inputs offered now (needs a Qt application object).
    virtual std::vector<AudioInput> Inputs() = 0;
    enum class Outcome { Started, NoInputs, NotFound };
    // Starts the input `wanted` names (an id or the beginning of a description;
    // empty for the default): asks `ringAt` for the ring to write into at the
    // input's sample rate, then starts it. Null with the outcome otherwise.
    virtual std::unique_ptr<SoundCapture>
    Start(const std::string& wanted, const std::function<SampleRing*(double rate)>& ringAt,
          Outcome& outcome) = 0;
};

// The sound system: the module, loaded at the first call (from the file
// acquisition::seams::SoundModule names in a test); null when it cannot be,
// with the reason in `why`.
SoundSystem* Sound(std::string& why);

} // namespace acquisition
