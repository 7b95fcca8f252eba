// The commands as a user meets them on the command line: the program's help
// lists them, each command's help is its own, --colony names a colony or is
// refused, and a command that only reads makes no folder and no journal.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

// Without a display: everything here is answered before the window system.
Outcome RunProgram(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HIVE_ANALYZER_BINARY), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the program does not end";
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

const QStringList kCommands = {"monitor", "export", "events", "journal"};

TEST(Commands, TheProgramsHelpListsThem) {
    for (const QString& language : {QStringLiteral("cs"), QStringLiteral("en")}) {
        const Outcome o = RunProgram({"--language", language, "--help"});
        EXPECT_EQ(o.status, 0);
        const QString heading = language == "cs" ? "Příkazy" : "Commands";
        const qsizetype list = o.out.indexOf(heading);
        ASSERT_GE(list, 0) << o.out.toStdString();
        for (const QString& command : kCommands)
            EXPECT_TRUE(o.out.mid(list).contains("\n  " + command + " "))
                << command.toStdString() << " in " << o.out.toStdString();
    }
}

TEST(Commands, EachHelpIsTheCommandsOwn) {
    for (const QString& command : kCommands) {
        SCOPED_TRACE(command.toStdString());
        const Outcome cs = RunProgram({command, "--help"});
        EXPECT_EQ(cs.status, 0);
        EXPECT_TRUE(cs.out.startsWith("Použití: hive-analyzer " + command + " [volby]\n"))
            << cs.out.toStdString();
        const Outcome en = RunProgram({command, "--language", "en", "--help"});
        EXPECT_TRUE(en.out.startsWith("Usage: hive-analyzer " + command + " [options]\n"))
            << en.out.toStdString();
        // The command's name is no argument of its own.
        EXPECT_FALSE(en.out.contains("Arguments:")) << en.out.toStdString();
        // A command that only reads names with --data-dir where the journal is.
        const bool reads = command != "monitor";
        EXPECT_EQ(en.out.contains("Look for the journal (journal.sqlite) in DIR"), reads)
            << en.out.toStdString();
        EXPECT_EQ(en.out.contains("created when missing"), !reads) << en.out.toStdString();
    }
}

// A colony to record or show is one of 1 to 200, as the colony files are; a
// filter of the journal also takes a colony's name. What is refused makes
// nothing: no data folder, no journal.
TEST(Commands, ColonyIsOneToTwoHundredOrRefused) {
    struct Case {
        QStringList args;
        int status; // 2 for the monitor's wrong command lines, 1 for the others'
    };
    const QStringList wrong = {"0", "201", "abc", "7x", "", "07", "-3", "1000"};
    const QStringList wrongNumbers = {"0", "201", "7x", "", "07", "1000"};
    std::vector<Case> cases;
    for (const QString& v : wrong) {
        cases.push_back({{"monitor", "--every", "0s", "--count", "1", "--colony", v}, 2});
        cases.push_back({{"journal", "--colony", v}, 1});
    }
    for (const QString& v : wrongNumbers) {
        cases.push_back({{"export", "--colony", "7", "--colony", v}, 1});
        cases.push_back({{"events", "--colony", v}, 1});
    }
    cases.push_back({{"monitor", "--colony", "3", "--colony", "4"}, 2});
    cases.push_back({{"journal", "--colony", "3", "--colony", "3"}, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QTemporaryDir dir;
        const QString data = dir.filePath("data");
        const Outcome o = RunProgram(QStringList(c.args) << "--language"
                                                         << "en"
                                                         << "--data-dir" << data);
        EXPECT_EQ(o.status, c.status) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("--colony")) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("(see --help)")) << o.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(data));
    }
}

// export, events and journal only read: a data folder that is missing stays
// missing, and no journal is made in one that is there.
TEST(Commands, ThoseThatReadMakeNoFolderAndNoJournal) {
    for (const QString& command :
         {QStringLiteral("export"), QStringLiteral("events"), QStringLiteral("journal")}) {
        SCOPED_TRACE(command.toStdString());
        QTemporaryDir dir;
        const QString missing = dir.filePath("new/data");
        RunProgram({command, "--language", "en", "--data-dir", missing});
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("new")));
        const Outcome o = RunProgram({command, "--language", "en", "--data-dir", dir.path()});
        EXPECT_NE(o.status, 0);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("journal.sqlite")));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList());
    }
}

} // namespace
