#pragma once

namespace app {

// `hive-analyzer journal [--journal URL] [--colony N] [--data-dir DIR]`;
// argv[1] is "journal". Returns the program's exit status.
int RunJournalWindow(int argc, char** argv);

} // namespace app
