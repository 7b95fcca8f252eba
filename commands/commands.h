// The program's commands beside the window: `hive-analyzer monitor ...`,
// `export`, `events` and `journal`. Each is given the whole command line
// (argv[1] is its name) and returns the program's exit status.
#pragma once

namespace commands {

int RunMonitor(int argc, char** argv);
int RunExport(int argc, char** argv);
int RunEvents(int argc, char** argv);
// Recorded WAV files journaled; the slow events decided anew.
int RunImport(int argc, char** argv);
int RunDetect(int argc, char** argv);
// The journal window on its own, without the analyser.
int RunJournal(int argc, char** argv);

} // namespace commands
