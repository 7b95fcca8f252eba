// Another program reading the journal while the analyser has it open, as a
// beekeeper's Python script or the sqlite3 shell would: a process of its own
// that connects, reads and closes (and, as the last connection it believes
// to be, checkpoints and removes the -wal and -shm files when it may).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

enum class OutsideReader { Python, SqliteShell };

inline const char* NameOf(OutsideReader reader) {
    return reader == OutsideReader::Python ? "python3" : "sqlite3";
}

// The number of entries the reader counts in the journal at `path`, or
// nullopt when it failed (`output` then holds what it said).
inline std::optional<long> OutsideEntryCount(OutsideReader reader, const std::string& path,
                                             std::string* output = nullptr) {
    std::vector<std::string> args;
    if (reader == OutsideReader::Python)
        args = {"python3", "-c",
                "import sqlite3, sys\n"
                "c = sqlite3.connect(sys.argv[1])\n"
                "c.execute('select 1').fetchall()\n"
                "print(c.execute('select count(*) from entries').fetchone()[0])\n"
                "c.close()\n",
                path};
    else
        args = {"sqlite3", path, "select 1;", "select count(*) from entries;"};
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (output) *output = text;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // The shell prints the "select 1" first; the count is the last line.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const auto line = text.rfind('\n');
    try {
        return std::stol(line == std::string::npos ? text : text.substr(line + 1));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace testing_support
