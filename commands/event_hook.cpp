/*
 * Runs a program for a colony event, handing the event over purely through environment variables.
 * SpawnOnEvent builds the environment and returns a pid at once; the caller collects these pids
 * and passes them to ReapFinished from time to time, or ended children remain as zombies.
 */
#include "commands/event_hook.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/csv.h"
#include "journal/journal.h"

extern char** environ;

namespace commands {

namespace {

// The first 19 characters are YYYY-MM-DDTHH:MM:SS; anything finer is cut and the Z put back.
std::string Second(std::int64_t ms) {
    return journal::FormatTime(ms).substr(0, 19) + "Z";
}

} // namespace

std::vector<std::string> EventEnvironment(const journal::Event& e, bool starts) {
    return {
        "HIVE_EVENT_KIND=" + std::string(journal::EventKindName(e.kind)),
        "HIVE_EVENT_COLONY=" + e.colony,
        "HIVE_EVENT_START=" + Second(e.startMs),
        "HIVE_EVENT_END=" + Second(e.endMs),
        std::string("HIVE_EVENT_STATE=") + (starts ? "start" : "end"),
        "HIVE_EVENT_FEATURE=" + e.feature,
        "HIVE_EVENT_LEVEL_DB=" + journal::CsvNumber(e.levelDb),
        "HIVE_EVENT_BASELINE_DB=" + journal::CsvNumber(e.baselineDb),
        "HIVE_EVENT_EXPLANATION=" + e.explanation,
    };
}

pid_t SpawnOnEvent(const std::string& program, const journal::Event& event, bool starts,
                   std::string* error) {
    // The process's environment less any HIVE_EVENT_ of its own, then the event's.
    std::vector<std::string> env;
    // 11 is the length of "HIVE_EVENT_". Inherited variables of that prefix are left out so that
    // no name occurs twice.
    for (char** v = environ; v && *v; ++v)
        if (std::strncmp(*v, "HIVE_EVENT_", 11) != 0) env.emplace_back(*v);
    for (std::string& v : EventEnvironment(event, starts))
        env.push_back(std::move(v));
    // These pointers lead into env's strings, so they are taken only once env is complete: growing
    // it could move the strings.
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int err = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data());
    if (err != 0) {
        if (error) *error = std::strerror(err);
        return -1;
    }
    return pid;
}

void ReapFinished(std::vector<pid_t>& children) {
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](pid_t pid) {
                                      int status = 0;
                                      // 0 means still running, and the pid stays in the list.
                                      // ECHILD means there is no such child left to wait for, so
                                      // it is dropped as well.
                                      const pid_t r = ::waitpid(pid, &status, WNOHANG);
                                      return r == pid || (r < 0 && errno == ECHILD);
                                  }),
                   children.end());
}

} // namespace commands
