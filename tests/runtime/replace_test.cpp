// Replacing files: what a plain write would do (permissions, links, owners,
// read-only folders), never a half-written target, no temporary files left.
#include "runtime/runtime.h"
#include "support/ordinary_user.h"
#include "support/temp_dir.h"
#include "support/write_targets.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::AsOrdinaryUser;

class ReplaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rt_replace_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The ordinary user owns the folder the cases work in.
        ASSERT_TRUE(AsOrdinaryUser::Own(dir_));
        umask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(umask_);
        const std::string cmd = "chmod -R u+rwx '" + dir_ + "' && rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    static struct stat Lstat(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st;
    }
    static std::set<std::string> Entries(const std::string& dir) {
        std::set<std::string> names;
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return names;
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(d);
        return names;
    }
    static int Temporaries(const std::string& dir) {
        int n = 0;
        for (const std::string& name : Entries(dir))
            n += rt::IsTemporaryName(name) ? 1 : 0;
        return n;
    }
    // The message of a whole write of `lines`, or "(no error)".
    static std::string Write(const std::string& path, const std::vector<std::string>& lines) {
        try {
            rt::AtomicTextWriter writer(path);
            for (const std::string& line : lines)
                writer.WriteLine(line);
            writer.Commit();
        } catch (const rt::Error& e) {
            return e.what();
        }
        return "(no error)";
    }

    std::string dir_;
    mode_t umask_ = 022;
};

TEST_F(ReplaceTest, AProtectedFileFailsAsThePlainWriteWouldAndStaysUntouched) {
    AsOrdinaryUser user;
    const std::string target = Path("nastav.cfg");
    testing_support::WriteBytes(target, "old\r\n");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const std::string plain = [&] {
        try {
            rt::TextWriter w(target);
        } catch (const rt::Error& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    }();
    EXPECT_EQ(plain, "File access denied");
    EXPECT_EQ(Write(target, {"1", "10000"}), plain);
    EXPECT_EQ(testing_support::ReadBytes(target), "old\r\n");
    EXPECT_EQ(Lstat(target).st_mode & 07777, 0444u);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"nastav.cfg"});
}

TEST_F(ReplaceTest, TheNewContentKeepsTheOldPermissionBits) {
    AsOrdinaryUser user;
    for (const mode_t mode : {0600, 0640, 0604, 0660, 0664, 0666, 0700, 0755}) {
        const std::string target = Path("7.dat");
        testing_support::WriteBytes(target, "old\r\n");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        EXPECT_EQ(Write(target, {"1"}), "(no error)");
        EXPECT_EQ(testing_support::ReadBytes(target), "1\r\n");
        EXPECT_EQ(Lstat(target).st_mode & 07777, mode) << std::oct << mode;
    }
    // A new file gets what creating it gives.
    EXPECT_EQ(Write(Path("8.dat"), {"1"}), "(no error)");
    EXPECT_EQ(Lstat(Path("8.dat")).st_mode & 07777, 0644u);
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"7.dat", "8.dat"}));
}

TEST_F(ReplaceTest, SymbolicLinksAreFollowedAndTheirTargetReplacedWhereItIs) {
    AsOrdinaryUser user;
    ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
    testing_support::WriteBytes(Path("real/nastav.cfg"), "old\r\n");
    ASSERT_EQ(::chmod(Path("real/nastav.cfg").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real/nastav.cfg", Path("nastav.cfg").c_str()), 0);
    // A chain of two links, the second one absolute.
    ASSERT_EQ(::symlink(Path("nastav.cfg").c_str(), Path("chain.cfg").c_str()), 0);
    // A dangling link: the plain write creates the file it names.
    ASSERT_EQ(::symlink("real/1.dat", Path("1.dat").c_str()), 0);

    EXPECT_EQ(Write(Path("nastav.cfg"), {"1", "10000"}), "(no error)");
    EXPECT_EQ(testing_support::ReadBytes(Path("real/nastav.cfg")), "1\r\n10000\r\n");
    EXPECT_EQ(Write(Path("chain.cfg"), {"2"}), "(no error)");
    EXPECT_EQ(testing_support::ReadBytes(Path("real/nastav.cfg")), "2\r\n");
    EXPECT_EQ(Write(Path("1.dat"), {"3"}), "(no error)");
    EXPECT_EQ(testing_support::ReadBytes(Path("real/1.dat")), "3\r\n");

    for (const char* link : {"nastav.cfg", "chain.cfg", "1.dat"})
        EXPECT_TRUE(S_ISLNK(Lstat(Path(link)).st_mode)) << link;
    EXPECT_EQ(Lstat(Path("real/nastav.cfg")).st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"1.dat", "chain.cfg", "nastav.cfg", "real"}));
    EXPECT_EQ(Entries(Path("real")), (std::set<std::string>{"1.dat", "nastav.cfg"}));

    // A loop of links fails as opening it would.
    ASSERT_EQ(::symlink("loop-b", Path("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", Path("loop-b").c_str()), 0);
    EXPECT_EQ(Write(Path("loop-a"), {"1"}), rt::IoErrorMessage(ELOOP));
}

TEST_F(ReplaceTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    AsOrdinaryUser user;
    testing_support::WriteBytes(Path("nastav.cfg"), "an old and longer content\r\n");
    ASSERT_EQ(::chmod(Path("nastav.cfg").c_str(), 0640), 0);
    const ino_t inode = Lstat(Path("nastav.cfg")).st_ino;
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);

    EXPECT_EQ(Write(Path("nastav.cfg"), {"1", "10000"}), "(no error)");
    EXPECT_EQ(testing_support::ReadBytes(Path("nastav.cfg")), "1\r\n10000\r\n");
    EXPECT_EQ(Lstat(Path("nastav.cfg")).st_ino, inode);
    EXPECT_EQ(Lstat(Path("nastav.cfg")).st_mode & 07777, 0640u);
    // A file that is not there cannot be created there, as ever.
    EXPECT_EQ(Write(Path("7.dat"), {"1"}), "File access denied");
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"nastav.cfg"});
}

TEST_F(ReplaceTest, AFileWithSeveralHardLinksIsWrittenInPlaceForEveryName) {
    AsOrdinaryUser user;
    testing_support::WriteBytes(Path("7.dat"), "old\r\n");
    ASSERT_EQ(::link(Path("7.dat").c_str(), Path("copy.dat").c_str()), 0);
    EXPECT_EQ(Write(Path("7.dat"), {"5", "6"}), "(no error)");
    EXPECT_EQ(testing_support::ReadBytes(Path("copy.dat")), "5\r\n6\r\n");
    EXPECT_EQ(Lstat(Path("7.dat")).st_ino, Lstat(Path("copy.dat")).st_ino);
    EXPECT_EQ(Lstat(Path("7.dat")).st_nlink, 2u);
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"7.dat", "copy.dat"}));
}

// Root may change owners, so the replaced file must keep the one it had.
TEST_F(ReplaceTest, TheOwnerIsKept) {
    const std::string target = Path("nastav.cfg");
    {
        AsOrdinaryUser user;
        testing_support::WriteBytes(target, "old\r\n");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    const struct stat before = Lstat(target);
    EXPECT_EQ(Write(target, {"1"}), "(no error)"); // as whoever runs the tests
    const struct stat after = Lstat(target);
    EXPECT_EQ(testing_support::ReadBytes(target), "1\r\n");
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

TEST_F(ReplaceTest, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    const std::string target = Path("nastav.cfg");
    const std::string old(5000, 'o');
    testing_support::WriteBytes(target, old);
    // The temporary file may not grow beyond 1000 bytes: the write fails in
    // the middle (EFBIG instead of the signal).
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = Write(target, {std::string(3000, 'n')});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(message, rt::IoErrorMessage(EFBIG));
    EXPECT_EQ(testing_support::ReadBytes(target), old);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"nastav.cfg"});

    // Abandoned before Commit: nothing changes either.
    {
        rt::AtomicTextWriter writer(target);
        writer.WriteLine("new");
        EXPECT_EQ(Temporaries(dir_), 1);
    }
    EXPECT_EQ(testing_support::ReadBytes(target), old);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"nastav.cfg"});
}

// A pipe or a device is written, never replaced by a file: always on nodes of
// the test's own, never the system's.
TEST_F(ReplaceTest, APipeOrADeviceIsWrittenLikeAnyPlainWrite) {
    const std::string pipe = Path("pipe.cfg");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(Write(pipe, {"1", "2"}), "(no error)");
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 6);
    EXPECT_EQ(std::string(got), "1\r\n2\r\n");
    ::close(reader);
    EXPECT_TRUE(S_ISFIFO(Lstat(pipe).st_mode));
    // Without a reader it fails instead of waiting for one.
    EXPECT_EQ(Write(pipe, {"1"}), rt::IoErrorMessage(ENXIO));
    EXPECT_TRUE(S_ISFIFO(Lstat(pipe).st_mode));

    // Device nodes of the null and full devices, made here (only root may).
    if (::geteuid() != 0) GTEST_SKIP() << "device nodes need root";
    ASSERT_EQ(::mknod(Path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(Path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    EXPECT_EQ(Write(Path("null"), {"1"}), "(no error)");
    EXPECT_EQ(Write(Path("full"), {"1"}), "Disk full");
    EXPECT_TRUE(S_ISCHR(Lstat(Path("null")).st_mode));
    EXPECT_TRUE(S_ISCHR(Lstat(Path("full")).st_mode));
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"full", "null", "pipe.cfg"}));
}

// Runs writes of `target` in a child that is killed at a random moment; true
// when it was killed (rather than finishing first).
bool KillAWriter(const std::string& target, std::mt19937& random) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (int n = 0;; ++n) {
            rt::AtomicTextWriter writer(target);
            for (int line = 0; line < 503; ++line)
                writer.WriteLine(std::to_string(n));
            writer.Commit();
        }
    }
    ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

TEST_F(ReplaceTest, TemporariesOfKilledRunsAreRemovedAndNeverThoseInUse) {
    const std::string target = Path("7.dat");
    testing_support::WriteBytes(target, "first\r\n");
    std::mt19937 random(11);
    for (int kill = 0; kill < 100; ++kill) {
        ASSERT_TRUE(KillAWriter(target, random));
        // Whenever it was killed, the target is whole: the old one or a new one.
        const std::string content = testing_support::ReadBytes(target);
        if (content != "first\r\n") {
            ASSERT_EQ(content.size() % 503, 0u) << content.size();
            const std::string line = content.substr(0, content.find('\r') + 2);
            std::string whole;
            for (int i = 0; i < 503; ++i)
                whole += line;
            ASSERT_EQ(content, whole);
        }
    }
    // Kept apart by their names, which no data file can have.
    for (const std::string& name : Entries(dir_))
        EXPECT_TRUE(name == "7.dat" || rt::IsTemporaryName(name)) << name;
    for (const char* name : {"7.dat", "nastav.cfg", ".hive-analyzer-abc.dat", ".7.dat.12.1.tmp",
                             ".hive-analyzer-ABCDEFGH.tmp", ".hive-analyzer-abcdefgh.tmp.dat"})
        EXPECT_FALSE(rt::IsTemporaryName(name)) << name;

    // One write is in progress here; only the killed runs' files go.
    rt::AtomicTextWriter live(Path("nastav.cfg"));
    live.WriteLine("1");
    const int stale = Temporaries(dir_) - 1;
    EXPECT_EQ(rt::RemoveStaleTemporaries(dir_), stale);
    EXPECT_EQ(Temporaries(dir_), 1);
    live.Commit();
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"7.dat", "nastav.cfg"}));
    EXPECT_EQ(rt::RemoveStaleTemporaries(dir_), 0);
}

} // namespace

namespace {

using testing_support::WriteTargets;

int TemporariesIn(const std::string& dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            n += rt::IsTemporaryName(e->d_name) ? 1 : 0;
        ::closedir(d);
    }
    return n;
}

// Both ways of writing through a FileReplacer, whole and in pieces through
// an std::ostream; the message, or empty when it succeeded.
std::string WriteWhole(const std::string& path, const std::string& content) {
    try {
        rt::FileReplacer file(path);
        file.Commit(content);
    } catch (const rt::Error& e) {
        return e.what();
    }
    return {};
}

std::string WriteStreamed(const std::string& path, const std::string& content) {
    try {
        rt::FileReplacer file(path);
        rt::FileReplacerBuf buffer(file);
        std::ostream out(&buffer);
        for (std::size_t at = 0; at < content.size(); at += 1000)
            out << content.substr(at, 1000);
        buffer.Commit();
    } catch (const rt::Error& e) {
        return e.what();
    }
    return {};
}

TEST(FileReplacerTargets, EveryTargetIsWrittenAsACarefulPlainWriteWould) {
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += std::to_string(i) + "\r\n";
    for (auto write : {&WriteWhole, &WriteStreamed})
        for (const WriteTargets::Kind kind : WriteTargets::All()) {
            SCOPED_TRACE(std::string(WriteTargets::Name(kind)) +
                         (write == &WriteWhole ? ", whole" : ", streamed"));
            WriteTargets targets;
            std::string why;
            if (!targets.Make(kind, "nastav.cfg", &why)) {
                std::printf("skipped: %s\n", why.c_str());
                continue;
            }
            const std::string message = write(targets.Path("nastav.cfg"), content);
            targets.Check(kind, "nastav.cfg", message.empty(), message, content);
            // Never a temporary file left behind.
            EXPECT_EQ(TemporariesIn(targets.Dir()), 0);
        }
}

// The link rule as the kernel's: a link in a sticky folder anyone may write
// to is followed when its owner is the writer or the folder's owner, and a
// link elsewhere whoever made it.
TEST(FileReplacerTargets, OnlyLinksTheKernelWouldFollowAreFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root";
    WriteTargets targets;
    const std::string victim = targets.Victim();
    WriteTargets::Put(victim, "precious\n");
    struct Case {
        const char* what;
        std::string folder;
        mode_t mode;
        uid_t folderOwner, linkOwner;
        bool followed;
    } cases[] = {
        {"sticky, the writer's link", targets.Path("a"), 01777, 0, 0, true},
        {"sticky, the folder owner's link", targets.Path("b"), 01777, 4711, 4711, true},
        {"sticky, a third user's link", targets.Path("c"), 01777, 4711, 4712, false},
        {"sticky but not world-writable", targets.Path("d"), 01775, 4711, 4712, true},
        {"world-writable, not sticky", targets.Path("e"), 0777, 4711, 4712, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::mkdir(c.folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(c.folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        const std::string link = c.folder + "/1.dat";
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        EXPECT_EQ(rt::ForeignLink(link), c.followed ? "" : link);
        const std::string message = WriteWhole(link, "new\n");
        EXPECT_EQ(message.empty(), c.followed) << message;
        EXPECT_EQ(WriteTargets::Get(victim), c.followed ? "new\n" : "precious\n");
        WriteTargets::Put(victim, "precious\n");
        // A chain is refused at its first foreign link.
        const std::string chain = targets.Path("mine/chain");
        ASSERT_EQ(::symlink(link.c_str(), chain.c_str()), 0);
        EXPECT_EQ(rt::ForeignLink(chain), c.followed ? "" : link);
        ::unlink(chain.c_str());
    }
}

} // namespace
