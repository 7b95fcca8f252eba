// The user's program run for a colony event (`monitor --on-event PROGRAM`):
// exactly that program, with no arguments and no shell, the event in its
// environment. Nothing of the event is ever read as a command.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "journal/events.h"

namespace commands {

// HIVE_EVENT_KIND, HIVE_EVENT_COLONY, HIVE_EVENT_START, HIVE_EVENT_END
// (YYYY-MM-DDTHH:MM:SSZ), HIVE_EVENT_STATE (start or end), HIVE_EVENT_FEATURE,
// HIVE_EVENT_LEVEL_DB, HIVE_EVENT_BASELINE_DB, HIVE_EVENT_EXPLANATION, each
// as NAME=VALUE.
std::vector<std::string> EventEnvironment(const journal::Event& event, bool starts);

// Starts `program` (a path; no search, no shell) with the process's own
// environment and the event's; returns its pid without waiting for it, or
// -1 with why in `error`. The caller reaps it (ReapFinished).
pid_t SpawnOnEvent(const std::string& program, const journal::Event& event, bool starts,
                   std::string* error);

// Reaps those of `children` that have ended, without waiting; removes them.
void ReapFinished(std::vector<pid_t>& children);

} // namespace commands
