// The settings file as the user's file system has it: links, modes, read-only
// folders, and what a killed run left behind.
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "runtime/runtime.h"
#include "support/ordinary_user.h"
#include "window_fixture.h"

namespace window_test {
namespace {

const QByteArray kOld("4\r\n0.5\r\n0.5\r\n9\r\n6\r\n13514\r\n");
const QByteArray kSaved("8\r\n0.5\r\n0.5\r\n9\r\n6\r\n13514\r\n");

// A run killed while it wrote the settings file: forked, stopped with its
// temporary file open, then killed.
void KillARunWhileItWrites(const std::string& path) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        rt::AtomicTextWriter writer(path);
        writer.WriteLine("1");
        const char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(WindowTest, StartUpRemovesWhatAKilledRunLeftBesideTheSettings) {
    WriteSettings(kOld);
    for (int run = 0; run < 3; ++run)
        KillARunWhileItWrites(SettingsPath().toStdString());
    ASSERT_EQ(DirEntries().size(), 4) << DirEntries().join(u' ').toStdString();
    Create();
    EXPECT_EQ(DirEntries(), QStringList{QStringLiteral("nastav.cfg")});
    EXPECT_EQ(ReadSettingsBytes(), kOld);
    EXPECT_EQ(p1::SampleDelay, 9);
}

// Shut-down writes through a link to the file it names, and keeps its mode.
TEST_F(WindowTest, ClosingWritesTheSettingsWhereTheirLinkPoints) {
    const QString real = QString::fromStdString(rt::JoinPath(Dir(), "kept/nastav.cfg"));
    ASSERT_TRUE(QDir(QString::fromStdString(Dir())).mkdir(QStringLiteral("kept")));
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kOld);
    }
    ASSERT_EQ(::chmod(real.toLocal8Bit().constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("kept/nastav.cfg"), SettingsPath()));
    Create();
    EXPECT_EQ(p1::SampleDelay, 9);
    form->ScrollBar1->SetPosition(8);
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(QFile::symLinkTarget(SettingsPath()), real);
    struct stat st {};
    ASSERT_EQ(::stat(real.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadSettingsBytes(), kSaved);
    EXPECT_EQ(DirEntries(), (QStringList{QStringLiteral("kept"), QStringLiteral("nastav.cfg")}));
}

// The folder is not the user's to change, but the settings file is: it is
// written in place, as the plain write always did.
TEST_F(WindowTest, ClosingWritesAWritableSettingsFileInAReadOnlyFolder) {
    using testing_support::AsOrdinaryUser;
    WriteSettings(kOld);
    ASSERT_TRUE(AsOrdinaryUser::Own(Dir()));
    ASSERT_TRUE(AsOrdinaryUser::Own(SettingsPath().toStdString()));
    Create();
    form->ScrollBar1->SetPosition(8);
    {
        AsOrdinaryUser user;
        ASSERT_EQ(::chmod(Dir().c_str(), 0555), 0);
        EXPECT_TRUE(form->close());
        ::chmod(Dir().c_str(), 0755);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(ReadSettingsBytes(), kSaved);
    EXPECT_EQ(DirEntries(), QStringList{QStringLiteral("nastav.cfg")});
}

// The data folder a sticky one anyone may write to (started from /tmp):
// another user's links planted as the settings and the colony file are not
// written through; each write is refused with a message naming the link.
TEST_F(WindowTest, LinksAnotherUserPlantedInASharedDataFolderAreNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root";
    WriteSettings(kOld);
    ASSERT_EQ(::chmod(Dir().c_str(), 01777), 0);
    const std::string victim = rt::JoinPath(Dir(), "mine/victim");
    ASSERT_EQ(::mkdir(rt::JoinPath(Dir(), "mine").c_str(), 0700), 0);
    {
        QFile f(QString::fromStdString(victim));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kOld);
    }
    Create();
    const std::string settings = SettingsPath().toStdString();
    const std::string colony = Path(QStringLiteral("1.dat")).toStdString();
    ASSERT_EQ(::unlink(settings.c_str()), 0);
    for (const std::string& link : {settings, colony}) {
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    }
    form->ScrollBar1->SetPosition(8);
    form->Button8->Click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(colony), std::string::npos) << errors[0];
    // KONEC asks whether to close without the settings, saying why.
    answer = true;
    EXPECT_TRUE(form->close());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(settings + " is a symbolic link"), std::string::npos)
        << questions[0];
    QFile f(QString::fromStdString(victim));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kOld);
    ::chmod(Dir().c_str(), 0700);
}

// A settings file without a line end: one bad first line, read only as far as
// a value could reach, and quoted by a short piece; the lines that follow a
// long line are still read.
TEST_F(WindowTest, AnOverlongSettingsLineIsOneBadLineQuotedShort) {
    WriteSettings(QByteArray(30000000, '1'));
    Create();
    EXPECT_EQ(errors, std::vector<std::string>{"'" + std::string(40, '1') +
                                               "\u2026' is not a valid integer value"});
    EXPECT_EQ(p1::SampleDelay, 3);
    form.reset();

    errors.clear();
    p1::ResetState();
    WriteSettings(QByteArray("4\r\n") + QByteArray(10000, '0') + "5\r\n0.5\r\n9\r\n");
    Create();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front(),
              "'" + std::string(40, '0') + "\u2026' is not a valid floating point value");
    EXPECT_EQ(form->ScrollBar1->Position(), 4);
}

} // namespace
} // namespace window_test
