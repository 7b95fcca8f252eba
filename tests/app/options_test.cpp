// The program's command line as a user meets it: help in the chosen
// language, a wrong option or argument pointing to --help, a data folder
// that is made before the window is reached.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The exit code and the two streams of one run, kept apart because errors are checked on the error
// stream alone.
struct Outcome {
    int status = -1;
    QString out, err;
};

// Without a display: everything here is answered before the window system.
Outcome Start(const QStringList& args, const QString& workDir = QDir::currentPath()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A UTF-8 locale lets Czech letters pass, and it names no country or language, so Czech in the
    // output comes from the program's own default.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    // Relative paths among the arguments count from here, which lets a test keep them inside its
    // temporary folder.
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(HIVE_ANALYZER_BINARY), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the program does not end";
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(ProgramOptions, HelpSpeaksTheChosenLanguageAndSaysWhereTheFilesAre) {
    const Outcome cs = Start({"--help"});
    EXPECT_EQ(cs.status, 0);
    for (const char* part : {"Použití:", "--data-dir <SLOŽKA>", "--user-data", "--language",
                             "nastav.cfg", "/hive-analyzer"})
        EXPECT_TRUE(cs.out.contains(QString::fromUtf8(part))) << part << "\n"
                                                              << cs.out.toStdString();
    // Qt's own English description of the help option begins with "Displays", so this catches a
    // Czech help in which Qt's texts stayed untranslated.
    EXPECT_FALSE(cs.out.contains("Displays")) << cs.out.toStdString();

    const Outcome en = Start({"--language", "en", "--help"});
    EXPECT_EQ(en.status, 0);
    for (const char* part : {"Usage:", "--data-dir <DIR>", "user's data folder", "nastav.cfg"})
        EXPECT_TRUE(en.out.contains(QString::fromUtf8(part))) << part << "\n"
                                                              << en.out.toStdString();
}

// The language holds for errors in the command line itself, whether given as two arguments or with
// an equals sign. An unknown language such as "fr" is reported in the default Czech.
TEST(ProgramOptions, WrongInputPointsToHelp) {
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "hive-analyzer: Neznámá volba 'bogus'. (viz --help)"},
        {{"--language", "en", "--bogus"}, "hive-analyzer: Unknown option 'bogus'. (see --help)"},
        {{"extra"}, "hive-analyzer: neočekávaný argument „extra“ (viz --help)"},
        {{"--language=en", "extra"}, "hive-analyzer: unexpected argument \"extra\" (see --help)"},
        {{"--language", "fr"}, "hive-analyzer: neznámý jazyk „fr“: zvolte cs nebo en (viz --help)"},
        {{"--data-dir"}, "hive-analyzer: Chybějící hodnota po '--data-dir'. (viz --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = Start(c.args);
        EXPECT_EQ(r.status, 1);
        // Only the start is compared, so further lines may follow the message.
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
}

TEST(ProgramOptions, DataFolderIsMadeAndAFolderThatCannotBeIsReported) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Made before the display is looked for.
    const Outcome made = Start({"--data-dir", "bees/data"}, tmp.path());
    // Neither bees nor bees/data was there, so both levels have to be made.
    EXPECT_TRUE(QFileInfo(tmp.filePath("bees/data")).isDir()) << made.err.toStdString();
    // This message shows how far the run got: past the folder and stopped at the display.
    EXPECT_TRUE(made.err.contains(QString::fromUtf8("není k dispozici displej")))
        << made.err.toStdString();

    // A plain file stands where the parent folder should be. Nothing can be made below it even by
    // root, whom missing permissions would not stop.
    QFile plain(tmp.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Outcome refused = Start({"--language", "en", "--data-dir", "plain/data"}, tmp.path());
    EXPECT_EQ(refused.status, 1);
    // The path is told as it was typed, not made absolute.
    EXPECT_TRUE(
        refused.err.startsWith("hive-analyzer: the data folder plain/data cannot be created"))
        << refused.err.toStdString();
}

} // namespace
