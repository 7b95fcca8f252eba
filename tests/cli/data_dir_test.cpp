// The data folder: where --data-dir, --user-data and the desktop entry put
// nastav.cfg and the colony files, and a folder that is made when missing.
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "analyzer/form1.h"
#include "cli/data_dir.h"
#include "support/form_environment.h"

namespace {

// Restores the current folder and XDG_DATA_HOME.
class DataDirTest : public ::testing::Test {
  protected:
    // The flag is kept beside the value because qgetenv gives an empty array both for an unset
    // variable and for an empty one, and TearDown has to tell them apart.
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        hadXdg_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        xdg_ = qgetenv("XDG_DATA_HOME");
    }
    // Leaves the temporary folder before tmp_ is destroyed and its tree deleted; otherwise the
    // next test would start in a folder that is gone.
    void TearDown() override {
        QDir::setCurrent(oldDir_);
        if (hadXdg_)
            qputenv("XDG_DATA_HOME", xdg_);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString Path(const QString& name) const { return tmp_.path() + QLatin1Char('/') + name; }

    // Runs the arguments through a real parser, with the program name first because parse() skips
    // that entry. EXPECT_TRUE is used since a fatal assertion cannot stand in a function that
    // returns a value.
    static QString Chosen(const QStringList& args) {
        QCommandLineParser parser;
        cli::AddDataDirOptions(parser);
        EXPECT_TRUE(parser.parse(QStringList{QStringLiteral("hive-analyzer")} + args))
            << parser.errorText().toStdString();
        return cli::ChosenDataDir(parser);
    }

    QTemporaryDir tmp_;

  private:
    // Read when the fixture is constructed, so before a test body can change the folder.
    QString oldDir_ = QDir::currentPath();
    bool hadXdg_ = false;
    QByteArray xdg_;
};

TEST_F(DataDirTest, TheOptionsNameTheFolder) {
    // Points the user folder into the temporary one, so the --user-data rows have a known answer.
    qputenv("XDG_DATA_HOME", Path(QStringLiteral("xdg")).toLocal8Bit());
    const QString user = Path(QStringLiteral("xdg/hive-analyzer"));
    const struct {
        const char* name;
        QStringList args;
        QString want;
    } cases[] = {
        {"nothing: the current folder", {}, QString()},
        {"--data-dir", {"--data-dir", "/srv/bees"}, "/srv/bees"},
        {"--data-dir=", {"--data-dir=rel/bees"}, "rel/bees"},
        {"--user-data", {"--user-data"}, user},
        {"--data-dir wins over --user-data", {"--user-data", "--data-dir", "/srv/b"}, "/srv/b"},
    };
    // The path comes back as typed: "rel/bees" stays relative. With both options given, --data-dir
    // wins although it comes second in that row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Chosen(c.args), c.want);
    }
}

// A relative or empty XDG_DATA_HOME is invalid (the base directory rules say
// to ignore it); taking it would put the data wherever the menu starts programs.
TEST_F(DataDirTest, UserDataFolderFollowsXdgDataHomeAndFallsBackToLocalShare) {
    const QString fallback = QDir::homePath() + QStringLiteral("/.local/share/hive-analyzer");
    const struct {
        const char* name;
        // nullopt means the variable is unset, an empty string that it is set to nothing; both
        // must lead to the fallback.
        std::optional<QString> xdg;
        QString want;
    } cases[] = {
        {"an absolute XDG_DATA_HOME", Path(QStringLiteral("xdg")),
         Path(QStringLiteral("xdg/hive-analyzer"))},
        {"no XDG_DATA_HOME", std::nullopt, fallback},
        {"an empty XDG_DATA_HOME", QString(), fallback},
        {"a relative XDG_DATA_HOME", QStringLiteral("share"), fallback},
        {"a relative XDG_DATA_HOME with a dot", QStringLiteral("./share"), fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set or unset afresh for each row, so no value carries over from the row before.
        if (c.xdg)
            qputenv("XDG_DATA_HOME", c.xdg->toLocal8Bit());
        else
            qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(cli::UserDataDir().toStdString(), c.want.toStdString());
    }
}

// The desktop menu runs the entry's Exec line; it must reach the user's
// data folder, whatever folder the menu starts programs in.
TEST_F(DataDirTest, DesktopEntryStartsInTheUserDataFolder) {
    QFile entry(QStringLiteral(HIVE_SOURCE_DIR "/data/hive-analyzer.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QString exec;
    // Takes what follows the five characters of "Exec="; if several lines matched, the last would
    // count. Without a match exec stays empty and the assertion below stops the test.
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Exec="))) exec = line.mid(5);
    QStringList args = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_FALSE(args.isEmpty());
    EXPECT_EQ(args.takeFirst(), QStringLiteral("hive-analyzer"));
    // Words such as %U are placeholders that the menu fills in or drops, not options of the
    // program, so the parser must not see them.
    args.removeIf([](const QString& a) { return a.startsWith(QLatin1Char('%')); });

    qputenv("XDG_DATA_HOME", Path(QStringLiteral("xdg")).toLocal8Bit());
    EXPECT_EQ(Chosen(args), Path(QStringLiteral("xdg/hive-analyzer"))) << exec.toStdString();
}

TEST_F(DataDirTest, MissingFolderIsMadeAndBecomesAppDir) {
    // Three levels are missing here, so the parents have to be made as well.
    const QString dir = Path(QStringLiteral("a/b/hive"));
    QString error;
    ASSERT_TRUE(cli::EnterDataDir(dir, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir).isDir());
    // Comparing QFileInfo objects rather than strings lets a temporary folder reached through a
    // symbolic link still count as the same place.
    EXPECT_EQ(QFileInfo(QDir::currentPath()), QFileInfo(dir));

    // The window started there keeps its files there.
    p1::ResetState();
    acquisition::ResetLines();
    // Replace hands back the previous handler, which is kept and restored below. Meanwhile an
    // error box becomes a test failure.
    auto sink = ui::seams::ErrorBox.Replace([](const std::string& m) { ADD_FAILURE() << m; });
    {
        // The inner block destroys the form before the handler is restored and before nastav.cfg
        // is looked for.
        p1::TForm1 form;
        EXPECT_EQ(QFileInfo(QString::fromStdString(p1::AppDir)), QFileInfo(dir));
        form.close();
    }
    ui::seams::ErrorBox.Replace(sink);
    acquisition::ResetLines();
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/nastav.cfg")));

    // An existing folder is entered as it is.
    QDir::setCurrent(tmp_.path());
    ASSERT_TRUE(cli::EnterDataDir(dir, &error)) << error.toStdString();
    // The relative name is the point: it is found only if the folder was entered again and its
    // contents were kept.
    EXPECT_TRUE(QFile::exists(QStringLiteral("nastav.cfg")));
}

TEST_F(DataDirTest, FolderThatCannotBeMadeIsRefusedAndNothingIsEntered) {
    QFile file(Path(QStringLiteral("plain")));
    // Opening for writing creates an empty regular file, which blocks a folder of that name and
    // also one below it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString before = QDir::currentPath();
    const struct {
        const char* name;
        QString dir;
        const char* says;
    } cases[] = {
        {"a file", Path(QStringLiteral("plain")), "plain"},
        {"below a file", Path(QStringLiteral("plain/hive")), "plain/hive"},
        {"not named", QString(), "není zadána"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh string for each row, so a message left from the row before cannot satisfy the
        // check.
        QString error;
        EXPECT_FALSE(cli::EnterDataDir(c.dir, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        EXPECT_EQ(QDir::currentPath(), before);
    }
}

} // namespace
