// Text files: line splitting, CR LF writing, replacement on commit, error texts.
#include "runtime/runtime.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Exercises the text reader, the plain writer and the atomic writer on real files, each test in a
// temporary directory made before it and deleted after it. Inputs are written as raw bytes and
// outputs read back as raw bytes, so line ends are checked exactly and not through the code under
// test. Helpers collect a file's lines, the names left in the directory and the text of a thrown
// error. The directory listing is what shows whether an atomic writer left its temporary file
// behind.
class TextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char tmpl[] = "/tmp/rt_textfile_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Eof is asked before each read because ReadLine throws at the end; an empty file therefore
    // gives no lines, not one empty line.
    static std::vector<std::string> ReadLines(const std::string& path) {
        rt::TextReader reader(path);
        std::vector<std::string> lines;
        while (!reader.Eof())
            lines.push_back(reader.ReadLine());
        return lines;
    }
    // Hidden names are included, so a leftover temporary file shows whatever it is called; the set
    // makes the order of readdir irrelevant.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        DIR* d = ::opendir(dir_.c_str());
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(d);
        return names;
    }
    // Takes a plain function pointer, which a lambda converts to only if it captures nothing. An
    // exception of another type passes through and fails the test.
    static std::string MessageOf(void (*action)(const std::string&), const std::string& arg) {
        try {
            action(arg);
        } catch (const rt::Error& e) {
            return e.what();
        }
        return "(no error)";
    }

    std::string dir_;
};

TEST_F(TextFileTest, SplitsLinesAtCarriageReturnsAndStopsAtCtrlZ) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // In "a\r\r\nb" the first CR ends "a", the second ends an empty line and takes the LF with it,
    // and "b" ends with the file. Literals are split after \x1a and \x8d because a following hex
    // digit would join the escape, and the case with a NUL gives its length, as the text would
    // otherwise stop there.
    const std::vector<Case> cases = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"\r\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        // A lone LF belongs to the line; only one LF after a CR is skipped.
        {"a\nb\r\n", {"a\nb"}},
        {"a\n", {"a\n"}},
        {"a\r\n\nb", {"a", "\nb"}},
        // Ctrl-Z ends the text, also in the middle of a line.
        {"a\r\n\x1a"
         "b\r\n",
         {"a"}},
        {"ab\x1a"
         "cd",
         {"ab"}},
        {"\x1a", {}},
        {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
        {"V\xc4\x8d"
         "elstvo\r\n",
         {"V\xc4\x8d"
          "elstvo"}},
    };
    for (const auto& c : cases) {
        testing_support::WriteBytes(Path("in.dat"), c.bytes);
        EXPECT_EQ(ReadLines(Path("in.dat")), c.lines) << testing::PrintToString(c.bytes);
    }
}

// A line is kept up to the limit; the rest of it is skipped, and the cut
// text carries a mark that no number takes.
TEST_F(TextFileTest, AnOverlongLineIsCutAndTheNextOneStillRead) {
    constexpr std::size_t kMax = rt::TextReader::kMaxLineLength;
    const std::string cut = std::string(kMax, 'a') + rt::TextReader::kCutMark;
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Exactly kMax characters pass unmarked, one more is cut. In the last case Ctrl-Z lies in the
    // skipped part and still ends the text, so "4" never becomes a line.
    const std::vector<Case> cases = {
        {std::string(kMax, 'a') + "\r\n2\r\n", {std::string(kMax, 'a'), "2"}},
        {std::string(kMax + 1, 'a') + "\r\n2\r\n", {cut, "2"}},
        {std::string(5000000, 'a') + "\r\n\r\n3", {cut, "", "3"}},
        {std::string(5000000, 'a'), {cut}},
        {std::string(5000000, 'a') + "\x1a" + "4\r\n", {cut}},
    };
    for (const auto& c : cases) {
        testing_support::WriteBytes(Path("in.cfg"), c.bytes);
        EXPECT_EQ(ReadLines(Path("in.cfg")), c.lines) << c.bytes.size() << " bytes";
    }
    EXPECT_THROW(rt::StrToInt(cut), rt::Error);
    // A number padded with blanks up to the limit: even if the blanks were tolerated, the mark
    // after them must make the conversion fail.
    EXPECT_THROW(rt::StrToFloat("1" + std::string(kMax - 1, ' ') + rt::TextReader::kCutMark),
                 rt::Error);
}

TEST_F(TextFileTest, ReadingPastTheEndFails) {
    // Every non-empty case starts with the line "1", which is read first; the last one has bytes
    // left after Ctrl-Z that must not count as more text.
    for (const std::string bytes : {"", "1\r\n", "1",
                                    "1\r\n\x1a"
                                    "2\r\n"}) {
        testing_support::WriteBytes(Path("in.dat"), bytes);
        rt::TextReader reader(Path("in.dat"));
        if (!bytes.empty()) {
            EXPECT_EQ(reader.ReadLine(), "1");
        }
        EXPECT_TRUE(reader.Eof());
        try {
            reader.ReadLine();
            ADD_FAILURE() << "read past the end of " << testing::PrintToString(bytes);
        } catch (const rt::Error& e) {
            EXPECT_STREQ(e.what(), "Read beyond end of file");
        }
        // The failed read must leave the reader at its end.
        EXPECT_TRUE(reader.Eof());
    }
}

TEST_F(TextFileTest, OpeningFailuresCarryTheRuntimeMessages) {
    const auto open_reader = [](const std::string& p) { rt::TextReader r(p); };
    const auto open_writer = [](const std::string& p) { rt::TextWriter w(p); };
    const auto open_atomic = [](const std::string& p) { rt::AtomicTextWriter w(p); };
    EXPECT_EQ(MessageOf(open_reader, Path("missing.dat")), "File not found");
    EXPECT_EQ(MessageOf(open_reader, dir_), "File access denied");
    EXPECT_EQ(MessageOf(open_writer, Path("no/such/dir.dat")), "File not found");
    EXPECT_EQ(MessageOf(open_writer, dir_), "File access denied");
    EXPECT_EQ(MessageOf(open_atomic, Path("no/such/dir.dat")), "File not found");

    if (::geteuid() != 0) { // root reads and writes regardless of the mode bits
        testing_support::WriteBytes(Path("locked.dat"), "1\r\n");
        ASSERT_EQ(::chmod(Path("locked.dat").c_str(), 0), 0);
        EXPECT_EQ(MessageOf(open_reader, Path("locked.dat")), "File access denied");
        EXPECT_EQ(MessageOf(open_writer, Path("locked.dat")), "File access denied");
    }
}

TEST(IoErrorMessage, MapsSystemErrors) {
    EXPECT_EQ(rt::IoErrorMessage(ENOENT), "File not found");
    for (const int err : {EACCES, EPERM, EROFS, EISDIR})
        EXPECT_EQ(rt::IoErrorMessage(err), "File access denied") << err;
    EXPECT_EQ(rt::IoErrorMessage(ENOSPC), "Disk full");
    // Codes without a text of their own keep their number, so EIO, which is 5 on Linux, gives "I/O
    // error 5".
    EXPECT_EQ(rt::IoErrorMessage(EIO), "I/O error " + std::to_string(EIO));
    EXPECT_EQ(rt::IoErrorMessage(EMFILE), "I/O error " + std::to_string(EMFILE));
}

TEST_F(TextFileTest, WriterEndsEveryLineWithCrLfAndReplacesTheFile) {
    // Longer than what is written next, so a file opened without truncation would show a tail of
    // the old content.
    testing_support::WriteBytes(Path("out.cfg"), "a much longer earlier content\r\n");
    rt::TextWriter writer(Path("out.cfg"));
    for (const std::string line : {"1", "", "1,24", "10000"})
        writer.WriteLine(line);
    // Closed before the file is read back, since lines may still be in the writer's buffer until
    // then.
    writer.Close();
    EXPECT_EQ(testing_support::ReadBytes(Path("out.cfg")), "1\r\n\r\n1,24\r\n10000\r\n");
    EXPECT_EQ(ReadLines(Path("out.cfg")), (std::vector<std::string>{"1", "", "1,24", "10000"}));
}

// A full disk shows only when the buffer goes out; it must never pass as success.
TEST_F(TextFileTest, FullDiskIsReportedOnWriteOrClose) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // A single character can wait in the buffer until Close, while a long line may already fail in
    // WriteLine; both calls stand in the try block, and either must give the same message.
    for (const std::size_t length : {std::size_t{1}, std::size_t{100000}}) {
        std::string message = "(no error)";
        try {
            rt::TextWriter writer("/dev/full");
            writer.WriteLine(std::string(length, 'x'));
            writer.Close();
        } catch (const rt::Error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "Disk full") << length;
    }
}

TEST_F(TextFileTest, AtomicWriterReplacesOnlyOnCommit) {
    const std::string target = Path("nastav.cfg");
    testing_support::WriteBytes(target, "old\r\n");
    {
        // The inner scope destroys the writer before the directory is listed, so its cleanup is
        // part of what is checked.
        rt::AtomicTextWriter writer(target);
        writer.WriteLine("new");
        EXPECT_EQ(testing_support::ReadBytes(target), "old\r\n");
        // Abandoned: no commit.
    }
    EXPECT_EQ(testing_support::ReadBytes(target), "old\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"nastav.cfg"});

    {
        rt::AtomicTextWriter writer(target);
        writer.WriteLine("1");
        writer.WriteLine("10000");
        writer.Commit();
    }
    EXPECT_EQ(testing_support::ReadBytes(target), "1\r\n10000\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"nastav.cfg"});

    // A fresh target is created too, and two writers never share a temporary file.
    rt::AtomicTextWriter first(Path("7.dat"));
    rt::AtomicTextWriter second(Path("7.dat"));
    first.WriteLine("first");
    second.WriteLine("second");
    // Both writers are open on one target here. The first commit must not carry or disturb the
    // second's text, and the later commit wins.
    first.Commit();
    EXPECT_EQ(testing_support::ReadBytes(Path("7.dat")), "first\r\n");
    second.Commit();
    EXPECT_EQ(testing_support::ReadBytes(Path("7.dat")), "second\r\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"7.dat", "nastav.cfg"}));
}

TEST_F(TextFileTest, AtomicWriterFailureLeavesTheTargetAndNoTemporaryFile) {
    // A directory in the target's place makes the final rename fail.
    const std::string target = Path("taken");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    // Gives the directory content, which shows afterwards that the failed commit neither removed
    // nor emptied it.
    testing_support::WriteBytes(target + "/inside", "kept");
    std::string message = "(no error)";
    try {
        rt::AtomicTextWriter writer(target);
        writer.WriteLine("1");
        writer.Commit();
    } catch (const rt::Error& e) {
        // By the time the handler runs, unwinding has destroyed the writer, so the listing below
        // sees the directory after its cleanup.
        message = e.what();
    }
    EXPECT_EQ(message, "File access denied");
    EXPECT_EQ(testing_support::ReadBytes(target + "/inside"), "kept");
    EXPECT_EQ(Entries(), std::set<std::string>{"taken"});
}

} // namespace
