// Qt's own debug and warning lines ("QStandardPaths: XDG_RUNTIME_DIR not
// set", Qt Multimedia's and the platform plugin's chatter) are for whoever
// debugs the program, not for the beekeeper's terminal. The program's own
// messages never go through Qt's logging and are not touched.
#pragma once

namespace cli {

// Keeps Qt's debug, info and warning messages off the terminal unless
// HIVE_DEBUG or QT_LOGGING_RULES is set; critical and fatal ones still pass.
void InstallQtMessageFilter();

} // namespace cli
