// Colony reference curves: the file format, loading all or nothing, refused
// names, and a write that fails without harming the previous file.
#include "live_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>

#include "runtime/runtime.h"
#include "support/case_names.h"
#include "support/ordinary_user.h"

namespace live_test {
namespace {

// Binary mode keeps CR LF as stored, so comparisons are byte for byte. A file that cannot be
// opened reads as an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream closes on return, so the bytes are there before the
// form reads them.
void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The last line gets its CR LF too: Lines(2, "7") is "7\r\n7\r\n".
std::string Lines(int count, const std::string& value) {
    std::string s;
    for (int k = 0; k < count; ++k)
        s += value + "\r\n";
    return s;
}

// Hidden and system entries are listed so that a leftover temporary file cannot escape the checks.
// Sorting by name makes two listings comparable.
QStringList Entries(const std::string& dir) {
    return QDir(QString::fromStdString(dir))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

class Colony : public LiveWindow {
  protected:
    // The caller supplies the extension, as in "2.dat".
    std::string Colonies(const std::string& name) const { return rt::JoinPath(p1::AppDir, name); }

    // Colony 2 holds 503 sevens and is selected, so RefCurve is all 7.
    void SelectSevens() {
        // One line for each of the bins 10 to 512: 512 - 10 + 1 = 503. A failed ASSERT below
        // leaves this helper but not the test that called it.
        Spit(Colonies("2.dat"), Lines(503, "7"));
        form->ScrollBar6->SetPosition(2);
        ASSERT_TRUE(errors.empty()) << errors.front();
        for (int i = 10; i <= 512; ++i)
            ASSERT_EQ(p1::RefCurve[i], 7);
    }

    // `want` is given the bin, not the line number: a file's first line belongs to bin 10. Bins 1
    // to 9 have no line in the file and must be 0 whatever was loaded.
    void ExpectRefCurve(const std::function<std::int32_t(int)>& want, const std::string& what) {
        for (int i = 1; i <= 9; ++i)
            ASSERT_EQ(p1::RefCurve[i], 0) << what << ": unused bin " << i;
        for (int i = 10; i <= 512; ++i)
            ASSERT_EQ(p1::RefCurve[i], want(i)) << what << ": bin " << i;
    }
};

// Start-up selects colony 1 as moving the bar would: its stored curve is the
// green reference of the very first tick; without a file it is all zeros.
TEST_F(Colony, SelectedColonysReferenceIsDrawnOnTheFirstTick) {
    const struct {
        const char* name;
        std::optional<std::string> file;
        std::int32_t want;
    } cases[] = {
        {"stored curve", Lines(503, "150"), 150},
        {"no file", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same directory, so the first one's file has to go before "no file"
        // means that.
        QFile::remove(QString::fromStdString(Colonies("1.dat")));
        if (c.file) Spit(Colonies("1.dat"), *c.file);
        // RefCurve outlives the form. Without the 99s, the "no file" case could pass on zeros that
        // were there already, instead of on start-up clearing the curve. Bins 1 to 9 are left
        // alone because ExpectRefCurve wants them 0.
        std::fill(p1::RefCurve + 10, std::end(p1::RefCurve), 99); // a previous colony
        // Constructing the form is what loads colony 1, so the file and the 99s must be in place
        // before this line.
        form = std::make_unique<p1::TForm1>();
        ASSERT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(form->Edit3->Text(), "1");
        ExpectRefCurve([&](int) { return c.want; }, c.name);

        Feed(FrameWithSpectrumOf([](int) { return 0.0L; }));
        form->Button3->Click();
        form->Timer2Timer();
        const QImage& pic = form->Image1->Picture();
        // A curve value is the pixel row itself: 150 is looked for in row 150, and 0 in the top
        // row.
        for (const int x : {10, 200, 350, 500})
            EXPECT_EQ(pic.pixel(x, c.want), ui::clGreen) << "column " << x;
    }
}

TEST_F(Colony, StoreThenReloadReproducesTheLastSpectrum) {
    // Ordinates of all kinds: positive, 236, zero, negative.
    Feed(FrameWithSpectrumOf([](int k) { return static_cast<long double>((k * 37) % 300); }));
    form->Timer2Timer();
    // Counted after the form is up and the tick is done, so the difference holds just the opens
    // the store makes.
    const int opensBefore = com1->opens;
    form->Button8->Click();
    ASSERT_TRUE(errors.empty()) << errors.front();

    // The expected file is built from the ordinates the tick left in SpectrumY, bin 10 first, one
    // per CR LF line.
    std::string want;
    for (int i = 10; i <= 512; ++i)
        want += std::to_string(p1::SpectrumY[i]) + "\r\n";
    EXPECT_EQ(Slurp(Colonies("1.dat")), want);
    EXPECT_EQ(com1->opens, opensBefore + 1) << "the port is reopened after the write";
    EXPECT_EQ(com1->txd, 1);
    ExpectRefCurve([](int) { return 0; }, "not reloaded by the write");

    // Moving to colony 2, which has no file here, and back makes the form read 1.dat. The curve
    // was all zeros until then, so a match with SpectrumY has to come from the file.
    form->ScrollBar6->SetPosition(2);
    EXPECT_EQ(form->Edit3->Text(), "2");
    form->ScrollBar6->SetPosition(1);
    EXPECT_EQ(form->Edit3->Text(), "1");
    ASSERT_TRUE(errors.empty()) << errors.front();
    ExpectRefCurve([](int i) { return p1::SpectrumY[i]; }, "reloaded");
    EXPECT_EQ(com1->opens, opensBefore + 1) << "loading does not reopen the port";
}

TEST_F(Colony, StoringBeforeAnyTickWritesZerosAndReopensTheSelectedPort) {
    form->RadioButton2->setChecked(true);
    // Taken after the switch to the second port, so an open caused by the switch itself would not
    // be counted as the store's.
    const int opens1 = com1->opens, opens2 = com2->opens;
    form->Button8->Click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    // With no tick yet the ordinates are still 0, and the file nevertheless has its full 503
    // lines.
    EXPECT_EQ(Slurp(Colonies("1.dat")), Lines(503, "0"));
    EXPECT_EQ(com2->opens, opens2 + 1);
    EXPECT_EQ(com1->opens, opens1);
}

TEST_F(Colony, TypedNameIsWrittenAsItIs) {
    form->Edit3->SetText("Lipová 3");
    form->Button8->Click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(Slurp(Colonies("Lipová 3.dat")), Lines(503, "0"));
    // The bar stays at 1 while the file goes by the typed text. The listing below shows that no
    // 1.dat was written along with it.
    EXPECT_EQ(form->ScrollBar6->Position(), 1);
    EXPECT_EQ(Entries(p1::AppDir), QStringList({"Lipová 3.dat"}));
}

// Loading: what a colony file holds and what RefCurve becomes, starting from
// another colony's curve of sevens.
struct LoadCase {
    const char* name;
    std::optional<std::string> bytes; // nullopt: no file
    // A plain function pointer, so the lambdas in the table must not capture. It maps a bin from
    // 10 to 512 to its expected value.
    std::int32_t (*want)(int bin);
};

class ColonyLoad : public Colony, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ColonyLoad, GivesTheExpectedCurve) {
    const LoadCase& c = GetParam();
    // Sevens come first so that a bin the load fails to touch shows up as a 7.
    SelectSevens();
    // Without bytes no file is made, which keeps "Missing" apart from "Empty", a file of length 0.
    if (c.bytes) Spit(Colonies("3.dat"), *c.bytes);
    form->ScrollBar6->SetPosition(3);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(form->Edit3->Text(), "3");
    ExpectRefCurve(c.want, c.name);
}

// Every bin gets its own value, from 226 at bin 10 down to -276 at bin 512, so a curve shifted by
// a single line would not match.
std::string Descending() {
    std::string s;
    for (int i = 10; i <= 512; ++i)
        s += std::to_string(236 - i) + "\r\n";
    return s;
}

// In "Short", 100 lines fill bins 10 to 109. In "CtrlZEndsTheText" the literal is split after \x1a
// because a hex escape takes in every hex digit that follows, and the 3 would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Files, ColonyLoad,
    ::testing::Values(LoadCase{"Missing", std::nullopt, [](int) { return 0; }},
                      LoadCase{"Empty", "", [](int) { return 0; }},
                      LoadCase{"Full", Descending(), [](int i) { return 236 - i; }},
                      // The bins after the last line are 0, not the previous colony's.
                      LoadCase{"Short", Lines(100, "5"), [](int i) { return i <= 109 ? 5 : 0; }},
                      // Lines after the 503rd are not read, not even converted.
                      LoadCase{"Long", Lines(503, "-3") + "junk\r\n" + Lines(50, "9"),
                               [](int) { return -3; }},
                      LoadCase{"SignsAndLeadingSpaces", "  -12\r\n+4\r\n 0\r\n",
                               [](int i) { return i == 10   ? -12
                                                  : i == 11 ? 4
                                                            : 0; }},
                      LoadCase{"LastLineWithoutLineEnd", "1\r\n2",
                               [](int i) { return i == 10   ? 1
                                                  : i == 11 ? 2
                                                            : 0; }},
                      LoadCase{"CtrlZEndsTheText",
                               "1\r\n2\r\n\x1a"
                               "3\r\n",
                               [](int i) { return i == 10   ? 1
                                                  : i == 11 ? 2
                                                            : 0; }}),
    testing_support::CaseName{});

// A damaged file is reported and changes nothing: the curve stays the
// previous colony's, whole.
struct DamagedCase {
    const char* name;
    std::string bytes;
    // The whole text of the one expected error, compared exactly, quotes included.
    std::string message;
};

class ColonyDamaged : public Colony, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(ColonyDamaged, KeepsThePreviousCurve) {
    const DamagedCase& c = GetParam();
    SelectSevens();
    Spit(Colonies("3.dat"), c.bytes);
    form->ScrollBar6->SetPosition(3);
    // One error for the whole file: loading stops at the first bad line and does not report each.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front(), c.message);
    ExpectRefCurve([](int) { return 7; }, c.name);
}

// "LastOfTheBinsDamaged" has 502 good lines before the bad one for bin 512, so the whole file must
// be converted before RefCurve is touched. A lone LF does not end a line, so "1\n2\n" is quoted as
// one value. 3000000000 is beyond the 32-bit maximum of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Files, ColonyDamaged,
    ::testing::Values(
        DamagedCase{"Letters", Lines(49, "1") + "abc\r\n" + Lines(10, "1"),
                    "'abc' is not a valid integer value"},
        DamagedCase{"TrailingBlank", Lines(300, "1") + "12 \r\n",
                    "'12 ' is not a valid integer value"},
        DamagedCase{"EmptyLine", "1\r\n\r\n2\r\n", "'' is not a valid integer value"},
        DamagedCase{"Fraction", "1.5\r\n", "'1.5' is not a valid integer value"},
        DamagedCase{"OutOfRange", "3000000000\r\n", "'3000000000' is not a valid integer value"},
        DamagedCase{"LinesEndingInLfAlone", "1\n2\n", "'1\n2\n' is not a valid integer value"},
        DamagedCase{"LastOfTheBinsDamaged", Lines(502, "1") + "x\r\n",
                    "'x' is not a valid integer value"},
        // Only a short, cut piece of a long line is quoted.
        DamagedCase{"OverlongLineWithoutEnd", std::string(3000000, '7'),
                    "'" + std::string(40, '7') + "\u2026' is not a valid integer value"}),
    testing_support::CaseName{});

// Names that are not a plain file name in AppDir are refused before anything
// is written; the message names the text.
struct NameCase {
    const char* name;
    std::string text;
    // The text as the message quotes it: control characters become \x and two hex digits, so a tab
    // shows as \x09, and a long name is cut to 40 characters and an ellipsis.
    std::string shown;
};

class ColonyName : public Colony, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ColonyName, IsRefused) {
    const NameCase& c = GetParam();
    Spit(Colonies("1.dat"), "12\r\n");
    // Listed after 1.dat is written, so the later comparison catches a new file, a removed one and
    // a leftover temporary.
    const QStringList before = Entries(p1::AppDir);
    // Where "../x" and "/tmp/x" would have gone.
    const std::string outside[] = {p1::AppDir + "/../x.dat", "/tmp/x.dat"};
    // /tmp/x.dat may already exist for reasons outside this test, so the check is that its
    // presence does not change, not that it is absent.
    const bool outsideBefore[] = {rt::FileExists(outside[0]), rt::FileExists(outside[1])};
    const int opens = com1->opens;

    form->Edit3->SetText(c.text);
    // If the box altered the text, a line feed for instance, the click would be testing some other
    // name.
    ASSERT_EQ(form->Edit3->Text(), c.text) << "the edit box keeps what was typed";
    form->Button8->Click();

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front(), "'" + c.shown + "' is not a valid colony file name");
    EXPECT_EQ(Entries(p1::AppDir), before);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(rt::FileExists(outside[k]), outsideBefore[k]) << outside[k];
    EXPECT_EQ(Slurp(Colonies("1.dat")), "12\r\n");
    EXPECT_EQ(com1->opens, opens) << "no port reopen";
}

INSTANTIATE_TEST_SUITE_P(
    Names, ColonyName,
    ::testing::Values(NameCase{"Empty", "", ""}, NameCase{"Parent", "../x", "../x"},
                      NameCase{"DotDot", "..", ".."}, NameCase{"DotsInside", "a..b", "a..b"},
                      NameCase{"Slash", "sub/x", "sub/x"}, NameCase{"Backslash", "a\\b", "a\\b"},
                      NameCase{"Absolute", "/tmp/x", "/tmp/x"},
                      NameCase{"DriveColon", "c:x", "c:x"}, NameCase{"Tab", "a\tb", "a\\x09b"},
                      NameCase{"LineFeed", "a\nb", "a\\x0Ab"},
                      NameCase{"Delete", "a\x7f", "a\\x7F"},
                      NameCase{"TooLong", std::string(300, 'a'), std::string(40, 'a') + "\u2026"}),
    testing_support::CaseName{});

TEST_F(Colony, LongestAcceptedNameIsWritten) {
    // The temporary name beside the file does not grow with the file's name.
    std::string name(255 - 4, 'b');
    // 251 letters and ".dat" make 255 bytes, the usual limit for a file name on Linux. A temporary
    // name formed by adding to this one would be too long to create.
    form->Edit3->SetText(name);
    form->Button8->Click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(rt::FileExists(Colonies(name + ".dat")));
}

// The write fails after the temporary file has been started (the file size
// limit stops it), so the old file must survive whole, and no port reopen.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
        // EFBIG, which the code under test can report.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        // Just the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    // The limit is lifted before the signal handler returns; in the other order a write in between
    // could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(Colony, FailedWriteKeepsTheOldFile) {
    Feed(FrameWithSpectrumOf([](int k) { return static_cast<long double>(k % 200); }));
    form->Timer2Timer();
    Spit(Colonies("1.dat"), "old\r\n");
    const int opens = com1->opens;
    {
        // 503 lines of at least 3 bytes come to 1509 or more, far past 64, so the write has to
        // fail midway. The limit holds for the whole process, so the scope ends before the checks
        // run.
        FileSizeLimit limit(64);
        form->Button8->Click();
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front(), rt::IoErrorMessage(EFBIG));
    EXPECT_EQ(Slurp(Colonies("1.dat")), "old\r\n");
    // The listing would also show a temporary file with a hidden name.
    EXPECT_EQ(Entries(p1::AppDir), QStringList({"1.dat"})) << "no temporary file left";
    EXPECT_EQ(com1->opens, opens);
}

TEST_F(Colony, WriteOverADirectoryFails) {
    // A directory takes the colony file's name, so the name passes the check and the failure comes
    // from the write, as EISDIR.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Colonies("1.dat"))));
    const int opens = com1->opens;
    form->Button8->Click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front(), rt::IoErrorMessage(EISDIR));
    EXPECT_EQ(com1->opens, opens);
}

// "Uložit záznam" replaces the colony file as its plain write would: through a
// link, keeping the mode, and never a file its user may not write.
TEST_F(Colony, StoringFollowsALinkAndKeepsTheMode) {
    Feed(FrameWithSpectrumOf([](int k) { return static_cast<long double>(k % 50); }));
    form->Timer2Timer();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Colonies("shared"))));
    Spit(Colonies("shared/1.dat"), "old\r\n");
    // Set explicitly because the mode of a newly created file depends on the umask.
    ASSERT_EQ(::chmod(Colonies("shared/1.dat").c_str(), 0664), 0);
    // A relative target is resolved from the link's own directory, so this points to shared/1.dat
    // inside AppDir.
    ASSERT_EQ(::symlink("shared/1.dat", Colonies("1.dat").c_str()), 0);
    form->Button8->Click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    struct stat st {};
    // lstat looks at the link itself and shows it was not replaced by a regular file; the stat
    // below follows it to the target's mode.
    ASSERT_EQ(::lstat(Colonies("1.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(Colonies("1.dat").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    std::string want;
    for (int i = 10; i <= 512; ++i)
        want += std::to_string(p1::SpectrumY[i]) + "\r\n";
    EXPECT_EQ(Slurp(Colonies("shared/1.dat")), want);
    // No temporary file may stay beside the link's target either.
    EXPECT_EQ(Entries(Colonies("shared")), QStringList({"1.dat"}));
}

TEST_F(Colony, AWriteProtectedColonyFileIsRefusedUntouched) {
    using testing_support::AsOrdinaryUser;
    Spit(Colonies("1.dat"), "old\r\n");
    // Mode bits do not hold back a superuser, so the click has to run as an ordinary user. That
    // user is given the directory as well: replacing the file by a rename would then be permitted,
    // and the refusal must come from the file's own mode 0444.
    ASSERT_TRUE(AsOrdinaryUser::Own(p1::AppDir));
    ASSERT_TRUE(AsOrdinaryUser::Own(Colonies("1.dat")));
    ASSERT_EQ(::chmod(Colonies("1.dat").c_str(), 0444), 0);
    const int opens = com1->opens;
    {
        // The ordinary user lasts for the click alone; the checks run after the scope ends.
        AsOrdinaryUser user;
        form->Button8->Click();
    }
    EXPECT_EQ(errors, std::vector<std::string>{"File access denied"});
    EXPECT_EQ(Slurp(Colonies("1.dat")), "old\r\n");
    EXPECT_EQ(Entries(p1::AppDir), QStringList({"1.dat"}));
    EXPECT_EQ(com1->opens, opens);
}

} // namespace
} // namespace live_test
