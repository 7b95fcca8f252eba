// The monitor's colony events: an event the colony's recent history shows is
// stored, told on a line and handed to the user's program in its
// environment, once however often the monitor starts; and that program gets
// the event's texts verbatim, never through a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/event_hook.h"
#include "journal/journal.h"
#include "process.h"
#include "support/queenless_history.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using monitor_test::Process;
using namespace std::chrono_literals;

namespace {

// The temporary stream closes the file at the end of its statement, before the chmod and before
// anything runs the script; Linux refuses to execute a file that is still open for writing.
void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// Waits for a file the program writes (it is not waited for by the monitor).
std::string WaitForFile(const std::string& path) {
    // Polls every 50 ms, at most 600 times, so about 30 s; after that it goes on to the read even
    // if the file never came.
    for (int i = 0; i < 600 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(100ms);
    return testing_support::ReadBytes(path);
}

// Turns the output of env into a map. Each line is split at its first '=', so "A=b=c" gives A the
// value "b=c"; a line without '=' is skipped and a repeated name keeps its last value.
std::map<std::string, std::string> Variables(const std::string& text) {
    std::map<std::string, std::string> v;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a newline still counts: it ends at the text's size, and the step
        // past it ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const auto eq = line.find('=');
        if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return v;
}

TEST(MonitorEvents, AnEventUnderWayIsStoredToldAndHandedToTheProgramOnce) {
    testing_support::TempDir dir("hive-monitor-events-test");
    // A colony that lost its queen two and a half days ago, its entries up to now.
    auto history = testing_support::QueenlessUpToNow(7);
    {
        // The inner scope closes this handle before the monitor opens the same journal.
        auto j = journal::Journal::Open(dir.File("journal.sqlite"));
        j->AppendAll(history.entries);
    }
    const std::string out = dir.File("event.txt");
    // The variables go to a ".part" file that is then renamed. WaitForFile looks only for the
    // final name, so it can't read a half-written list.
    WriteScript(dir.File("on-event.sh"), "env | grep '^HIVE_EVENT_' > '" + out + ".part'\nmv '" +
                                             out + ".part' '" + out + "'\n");
    // Both runs use these same arguments, so only what the first run stored can make the second
    // one silent. One recording with no pause lets each run end by itself.
    const std::vector<std::string> args = {HIVE_ANALYZER_BINARY,
                                           "monitor",
                                           "--language",
                                           "en",
                                           "--colony",
                                           "7",
                                           "--every",
                                           "0s",
                                           "--count",
                                           "1",
                                           "--frames",
                                           "1",
                                           "--data-dir",
                                           dir.Path(),
                                           "--on-event",
                                           dir.File("on-event.sh")};
    Process p(args);
    const auto status = p.Wait(60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 0) << p.err;
    EXPECT_EQ(monitor_test::CountLines(p.out, "event queenless starts"), 1u) << p.out << p.err;

    // This read-only handle stays open through the second run and is queried again after it.
    auto j = journal::Journal::Open(dir.File("journal.sqlite"), journal::OpenMode::ReadOnly);
    journal::EventQuery q;
    q.kind = journal::EventKind::Queenless;
    const auto stored = j->Events(q);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].open);
    EXPECT_EQ(stored[0].colony, "7");
    EXPECT_FALSE(stored[0].entries.empty());

    const auto v = Variables(WaitForFile(out));
    EXPECT_EQ(v.at("HIVE_EVENT_KIND"), "queenless");
    EXPECT_EQ(v.at("HIVE_EVENT_COLONY"), "7");
    EXPECT_EQ(v.at("HIVE_EVENT_STATE"), "start");
    // The first 19 characters are the time to the second, as in 2026-05-01T12:00:00, without the
    // fraction; the Z is put back.
    EXPECT_EQ(v.at("HIVE_EVENT_START"), journal::FormatTime(stored[0].startMs).substr(0, 19) + "Z");
    EXPECT_EQ(v.at("HIVE_EVENT_FEATURE"), stored[0].feature);
    EXPECT_EQ(v.at("HIVE_EVENT_EXPLANATION"), stored[0].explanation);
    // Compared exactly, so the variable's text must carry enough digits to give back the same
    // double.
    EXPECT_EQ(std::stod(v.at("HIVE_EVENT_LEVEL_DB")), stored[0].levelDb);
    EXPECT_EQ(std::stod(v.at("HIVE_EVENT_BASELINE_DB")), stored[0].baselineDb);
    // The event is still open, yet the variable must be there; its value is not checked.
    EXPECT_TRUE(v.count("HIVE_EVENT_END"));

    // Started again: the event goes on, is neither told nor stored again.
    fs::remove(out);
    Process again(args);
    const auto second = again.Wait(60s);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(WEXITSTATUS(*second), 0) << again.err;
    EXPECT_EQ(monitor_test::CountLines(again.out, "event queenless starts"), 0u) << again.out;
    EXPECT_EQ(j->Events(q).size(), 1u);
    // The monitor does not wait for the program, so one started by mistake gets half a second to
    // write its file.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(out));
}

TEST(MonitorEvents, AProgramThatIsNotThereIsRefusedAtStart) {
    testing_support::TempDir dir("hive-monitor-events-test");
    Process p({HIVE_ANALYZER_BINARY, "monitor", "--language", "en", "--colony", "7", "--count", "1",
               "--data-dir", dir.Path(), "--on-event", dir.File("missing")});
    const auto status = p.Wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_NE(p.err.find("--on-event"), std::string::npos) << p.err;
}

TEST(EventHook, TheEventsTextsArePassedVerbatimAndNothingInThemRuns) {
    testing_support::TempDir dir("hive-event-hook-test");
    // A program whose own name a shell would split and run.
    const std::string program = dir.File("notify; touch w $(touch v).sh");
    const std::string out = dir.File("env.txt");
    // The script quotes each variable, so its own shell prints the values without running them; a
    // file made by a command in them would come from the spawning.
    WriteScript(program, "printf '%s\\n' \"$HIVE_EVENT_EXPLANATION\" \"$HIVE_EVENT_COLONY\" "
                         "\"$HIVE_EVENT_FEATURE\" \"$HIVE_EVENT_STATE\" > '" +
                             out + "'\n");
    journal::Event e;
    e.colony = "7`touch u`";
    e.kind = journal::EventKind::Toot;
    e.startMs = *journal::ParseTime("2026-05-01T12:00:00Z");
    e.endMs = e.startMs + 1500;
    e.feature = "$(touch t)";
    e.explanation = "; rm -rf x $(touch y)";
    // The explanation's "rm -rf x" would delete this folder, so its survival is checked too.
    fs::create_directory(dir.File("x"));
    const fs::path before = fs::current_path();
    // The commands in the texts use relative names. Run from here, they would leave their files in
    // the temporary folder, where the checks below look.
    fs::current_path(dir.Path());
    std::string why;
    // With false as the third argument the program is told the state "end", the last line expected
    // below.
    const pid_t pid = commands::SpawnOnEvent(program, e, false, &why);
    ASSERT_GT(pid, 0) << why;
    int status = 0;
    // The program is a child of the test itself, so it can be waited for here, and its output is
    // complete before it is read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    fs::current_path(before);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testing_support::ReadBytes(out),
              "; rm -rf x $(touch y)\n7`touch u`\n$(touch t)\nend\n");
    // One file per injected command: y from the explanation, u from the colony, t from the
    // feature, v and w from the program's name.
    for (const char* made : {"y", "u", "t", "v", "w"})
        EXPECT_FALSE(fs::exists(dir.File(made))) << made;
    EXPECT_TRUE(fs::exists(dir.File("x")));

    // A program that cannot run says why and starts nothing.
    EXPECT_EQ(commands::SpawnOnEvent(dir.File("none"), e, true, &why), -1);
    EXPECT_FALSE(why.empty());
}

} // namespace
