// The sound module built beside the program, for the tests and benchmarks of
// the sound input (HIVE_SOUND_MODULE, from their CMakeLists.txt): they load
// it as the program does, from where the build put it.
#pragma once

#include <string>

#include "acquisition/seams.h"

namespace testing_support {

inline void UseBuiltSoundModule() {
    acquisition::seams::SoundModule.Replace([] { return std::string(HIVE_SOUND_MODULE); });
}

} // namespace testing_support
