// The journal's commands and the journal's failures speak one language: Czech
// by default, English under --language en, as the rest of the program does.
// The journal library gives a failure's parts; its sentences are made of them
// where the program shows them, in one set inside the translations.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include "cli/language.h"
#include "journal/journal.h"
#include "journaltext/journal_text.h"

namespace {

using Error = journal::Error;

// Holds one failure by its parts together with the exact English sentence expected for it. The
// Czech sentence is not spelled out: the test checks it by rules, so a new case needs no Czech
// text.
struct FactCase {
    const char* name;
    Error error;
    const char* english; // the whole sentence under --language en
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FactCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FactCase& c, std::ostream* os) {
    *os << c.name;
}

// An error's parts stand in the order reason, action, fact, journal, detail, number. With F::None
// the action picks the sentence and the reason picks the hint in the last parentheses: A::Write
// with R::DiskFull gives "cannot write to ..." and "(no room left on the disk)", while A::Write
// with R::Busy keeps the start and changes only the hint. With another fact, the fact decides what
// is said, as "is a directory" for F::Directory.
std::vector<FactCase> FactCases() {
    using R = Error::Reason;
    using A = Error::Action;
    using F = Error::Fact;
    const std::string where = "/data/journal.sqlite";
    // A detail is text from outside the translations and has to come through word for word. This
    // one has parentheses of its own, so in the expected sentences the hint follows as a second
    // pair.
    const std::string detail = "disk I/O error (No space left on device)";
    return {
        {"WriteRefused",
         {R::Other, A::Write, F::None, where, detail},
         "cannot write to the journal /data/journal.sqlite: disk I/O error (No space left on "
         "device) (check the journal's path and its permissions)"},
        {"DiskFull",
         {R::DiskFull, A::Write, F::None, where, detail},
         "cannot write to the journal /data/journal.sqlite: disk I/O error (No space left on "
         "device) (no room left on the disk)"},
        {"Busy",
         {R::Busy, A::Write, F::None, where, "database is locked"},
         "cannot write to the journal /data/journal.sqlite: database is locked (another program "
         "held it locked too long)"},
        {"Connection",
         {R::Connection, A::Connect, F::None, "hive@db:5432/hive", "timeout expired"},
         "cannot connect to the journal hive@db:5432/hive: timeout expired (check that the "
         "database server runs and that the address and login are right)"},
        {"Create",
         {R::ReadOnly, A::Create, F::None, where, detail},
         "cannot create the journal /data/journal.sqlite: disk I/O error (No space left on device) "
         "(check the permissions of the journal and its folder)"},
        {"Update",
         {R::Other, A::Update, F::None, where, detail},
         "cannot update the journal /data/journal.sqlite: disk I/O error (No space left on device) "
         "(check the journal's path and its permissions)"},
        {"Read",
         {R::Other, A::Read, F::None, where, detail},
         "cannot read the journal /data/journal.sqlite: disk I/O error (No space left on device) "
         "(check the journal's path and its permissions)"},
        {"NoLocation", {R::NotFound, A::Open, F::NoLocation, ""}, "no journal was named"},
        {"NoJournal",
         {R::NotFound, A::Open, F::NoJournal, where},
         "there is no journal at /data/journal.sqlite"},
        {"Directory",
         {R::Other, A::Open, F::Directory, where},
         "the journal /data/journal.sqlite is a directory"},
        {"ForeignDatabase",
         {R::Damaged, A::Open, F::ForeignDatabase, where},
         "the file /data/journal.sqlite is an SQLite database but no journal of this program; it "
         "is left as it is"},
        {"NoSchemaVersion",
         {R::Damaged, A::Open, F::NoSchemaVersion, where},
         "the journal /data/journal.sqlite has no schema version; it is left as it is"},
        {"NewerSchema",
         {R::NewerVersion, A::Open, F::NewerSchema, where, "", 7},
         "the journal /data/journal.sqlite was written by a newer version of Hive Analyzer (schema "
         "7, this one reads up to 3); it is left as it is. Use that version, or another journal."},
        {"DamagedFile",
         {R::Damaged, A::Open, F::DamagedFile, where, "file is not a database"},
         "cannot open the journal /data/journal.sqlite: file is not a database; the file is left "
         "as it is (it is no journal, or it is damaged)"},
        {"DamagedEntry",
         {R::Damaged, A::Read, F::DamagedEntry, where, "", 4711},
         "the journal /data/journal.sqlite holds a damaged entry (4711)"},
        {"UnknownKind",
         {R::Damaged, A::Read, F::UnknownKind, where},
         "the journal /data/journal.sqlite holds an entry of unknown kind"},
        {"OpenedReadOnly",
         {R::ReadOnly, A::Write, F::OpenedReadOnly, where},
         "cannot write to the journal /data/journal.sqlite: it was opened read-only"},
        {"DiskMayBeFull",
         {R::DiskFull, A::Write, F::DiskMayBeFull, where, "disk I/O error"},
         "cannot write to the journal /data/journal.sqlite: disk I/O error (the disk may be full)"},
        {"BadMagnitudes",
         {R::Other, A::Write, F::BadMagnitudes, where},
         "cannot write to the journal /data/journal.sqlite: the entry's magnitudes are not the 503 "
         "of bins 10 to 512"},
        {"BadFit",
         {R::Other, A::Write, F::BadFit, where},
         "cannot write to the journal /data/journal.sqlite: the entry's fit has not the 9 "
         "coefficients c0 to c8"},
        {"EmptyColony",
         {R::Other, A::Write, F::EmptyColony, where},
         "cannot write to the journal /data/journal.sqlite: the entry's colony is empty"},
        {"NotAFile",
         {R::Other, A::Open, F::NotAFile, where},
         "the journal /data/journal.sqlite is neither a regular file nor a database URL"},
        {"UnreadableUrl",
         {R::Other, A::Open, F::UnreadableUrl, "postgresql://hive:***@db/hive"},
         "cannot open the journal postgresql://hive:***@db/hive: its user name or password holds "
         "'@' or '/'; write them as %40 and %2F"},
        {"ForeignLink",
         {R::Other, A::Open, F::ForeignLink, "/tmp/journal.sqlite", "/tmp/j"},
         "cannot open the journal /tmp/journal.sqlite: /tmp/j is a symbolic link another user made "
         "in a shared folder; it is not followed"},
        {"UnknownUrl",
         {R::NotFound, A::Open, F::UnknownUrl, "postgresq://hive:***@db/hive"},
         "cannot open the journal postgresq://hive:***@db/hive: a journal is a file, a "
         "postgresql:// URL or \"off\""},
        {"NoSuchEvent",
         {R::Other, A::Write, F::NoSuchEvent, where, "", 815},
         "cannot write to the journal /data/journal.sqlite: it holds no event 815"},
        {"BadEvent",
         {R::Other, A::Write, F::BadEvent, where},
         "cannot write to the journal /data/journal.sqlite: the event has no colony, or it ends "
         "before it starts"},
        {"BadBand",
         {R::Other, A::Write, F::BadBand, where},
         "cannot write to the journal /data/journal.sqlite: a band has no name, is named twice, or "
         "does not end above its start"},
        {"NoLibPq",
         {R::Other, A::Open, F::NoLibPq, "db.example/colonies",
          "libpq.so.5: cannot open shared object file: No such file or directory"},
         "cannot open the journal db.example/colonies: PostgreSQL's client library cannot be "
         "loaded (libpq.so.5: cannot open shared object file: No such file or directory); install "
         "the package libpq5"},
        {"OldLibPq",
         {R::Other, A::Open, F::OldLibPq, "db.example/colonies", "PQsendQueryParams"},
         "cannot open the journal db.example/colonies: PostgreSQL's client library lacks the "
         "function PQsendQueryParams; install a current libpq5 package"},
    };
}

// The installed language is state of the whole process: ErrorText gets only the error and takes
// the language from there. TearDown also runs after a failed check, so the Czech default is back
// before another test starts.
class JournalErrorText : public ::testing::TestWithParam<FactCase> {
  protected:
    void TearDown() override { cli::InstallLanguage(cli::Language::Czech); }
};

// The same error is put into words twice with only the installed language changed in between,
// which shows that the error itself carries no finished sentence. The Czech text is checked for
// what it must and must not hold, the English one as a whole.
TEST_P(JournalErrorText, IsCzechByDefaultAndEnglishOnRequest) {
    const Error& e = GetParam().error;
    cli::InstallLanguage(cli::Language::Czech);
    const std::string czech = journaltext::ErrorText(e).toStdString();
    // The journal and the detail as they were given; none of the English words.
    EXPECT_NE(czech.find(e.where()), std::string::npos) << czech;
    // For an error without a detail this holds by itself, because find gives 0 for an empty
    // string.
    EXPECT_NE(czech.find(e.detail()), std::string::npos) << czech;
    std::string ours = czech;
    // The detail is cut out before the search for English words, since it may rightly be English
    // in a Czech sentence. The detail of NoLibPq, for one, holds "cannot open shared object file"
    // and would otherwise fail the check for "cannot".
    if (!e.detail().empty()) ours.erase(ours.find(e.detail()), e.detail().size());
    // The spaces belong to the words. "journal " with its space does not match the path
    // /data/journal.sqlite, which stands in most of the Czech sentences too, and "the " and " is "
    // do not match in the middle of a longer word.
    for (const char* english : {"journal ", "cannot", "the ", " is ", "holds", "entry"})
        EXPECT_EQ(ours.find(english), std::string::npos) << english << " in: " << czech;
    // Zero means that the failure has no number. Any other must appear as plain digits: 4711 of
    // DamagedEntry has to be found as "4711", so a separator between the thousands would fail
    // here.
    if (e.number() != 0) {
        EXPECT_NE(czech.find(std::to_string(e.number())), std::string::npos) << czech;
    }

    // The language is changed while the error lives on, so a sentence kept from the Czech call
    // would show up in the comparison below.
    cli::InstallLanguage(cli::Language::English);
    const std::string english = journaltext::ErrorText(e).toStdString();
    // Under English the same sentence from the one set of them (the
    // translations), the journal and the detail as they were given.
    EXPECT_EQ(english, GetParam().english);
}

// The case's name ends the test's name, as in
// Facts/JournalErrorText.IsCzechByDefaultAndEnglishOnRequest/DiskFull. GoogleTest therefore wants
// the names in FactCases to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Facts, JournalErrorText, ::testing::ValuesIn(FactCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What one finished run left behind. The two streams are kept apart here and joined only by the
// test that does not care which of them a text came on.
struct Outcome {
    int status = -1;
    QString out, err;
};

// Runs the program to its end and blocks meanwhile. The child gets the environment of the test
// without the display settings, so a desktop and a build machine without one give the same result.
// A run that does not end is noted as a failure, yet its outcome is still returned and the
// caller's checks go on.
Outcome RunProgram(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")); // the locale does not decide
    p.setProcessEnvironment(env);
    // The macro must be a string literal, since QStringLiteral joins it with a prefix when
    // compiling.
    p.start(QStringLiteral(HIVE_ANALYZER_BINARY), args);
    // The answer is also false when the program could not be started at all, so the failure below
    // can mean a wrong path to the binary as well as a hang. After kill() the second wait collects
    // the dead process before its output is read.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "the program does not end";
    }
    // QProcess takes in both streams while it waits, so a long help text cannot fill the pipe and
    // block the program, and reading them only now loses nothing.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// What each command prints, with the words that show its language: in Czech
// none of the English ones, under --language en none of the Czech ones.
TEST(JournalCommandsLanguage, EveryTextInOneLanguage) {
    // The cases that name this folder share it, and so do the two runs of each case. A later run
    // finds what an earlier one left there, so the expected words must not depend on an empty
    // folder.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    // 4096 bytes of 'Z' lack the header an SQLite file starts with, so the file exists and can be
    // read but is no database. The stream is a temporary and closes at the end of the statement,
    // which puts the bytes in place before a program opens the file.
    std::ofstream(damaged.toStdString(), std::ios::binary) << std::string(4096, 'Z');
    // Lies in the folder that --data-dir names below, written before the first run. Its six values
    // each end in CR LF.
    std::ofstream(dir.filePath(QStringLiteral("nastav.cfg")).toStdString(), std::ios::binary)
        << "1\r\n1\r\n1\r\n0\r\n1\r\n13637\r\n";
    struct Case {
        const char* name;
        QStringList args;
        // Each entry has to differ between the languages, because it is also searched for in the
        // other one's output. "maxima" is the same word in both, so it only serves together with
        // the colony: "  včelstvo 7  maxima" against "  colony 7  maxima".
        QStringList czech, english; // words of the one, which the other must not show
    };
    // The value of --journal for running without a journal; export and journal then have nothing
    // to read and must say so.
    const QString off = QStringLiteral("off");
    // The arguments leave out --language, which the loop below adds for the second run. The
    // recording runs of the monitor carry --count 1 so that they end by themselves and not at the
    // deadline of RunProgram.
    const std::vector<Case> cases = {
        {"monitor help",
         {"monitor", "--help"},
         {"Nahrávané včelstvo", "Perioda", "Deník včelstev: soubor SQLite", "Skončit po"},
         {"The colony recorded", "The period", "The colony journal: an SQLite", "Stop after"}},
        {"export help",
         {"export", "--help"},
         {"Jen včelstvo N", "Zapsat do SOUBORU", "Deník včelstev: soubor SQLite"},
         {"Only colony N", "Write to FILE", "The colony journal: an SQLite"}},
        {"journal help",
         {"journal", "--help"},
         {"tepelné mapy", "Nejprve ukázat", "Deník včelstev: soubor SQLite"},
         {"heat maps", "Show colony N first", "The colony journal: an SQLite"}},
        // A steady tone: its curve always has maxima. A frame of the simulated
        // hive, sampled at the instants the machine's load allows, now and
        // then has none, and the line then says so ("žádná maxima").
        {"monitor lines",
         {"monitor", "--data-dir", dir.path(), "--com1", "tone:440", "--colony", "7", "--every",
          "0s", "--frames", "1", "--count", "1"},
         {"sleduji včelstvo 7", "  včelstvo 7  maxima", "zdroj tone:440; deník "},
         {"monitoring colony 7", "  colony 7  maxima", "from tone:440; journal "}},
        {"monitor on a damaged journal",
         {"monitor", "--data-dir", dir.path(), "--journal", damaged, "--colony", "7", "--every",
          "0s", "--frames", "1", "--count", "1"},
         {"nelze otevřít", "soubor zůstává, jak je", "záznamy pokračují a čekající",
          "(zatím nezapsáno do deníku)", "zapíše je příští spuštění"},
         {"cannot open the journal", "the file is left as it is", "recording goes on",
          "(not journaled yet)", "the next run writes them"}},
        {"monitor without a colony",
         {"monitor"},
         {"chybí volba --colony", "(viz --help)"},
         {"--colony is needed", "(see --help)"}},
        {"export of a damaged journal",
         {"export", "--journal", damaged},
         {"nelze otevřít", "soubor zůstává, jak je"},
         {"cannot open the journal", "the file is left as it is"}},
        {"export of no journal",
         {"export", "--journal", off},
         {"není žádný deník k vypsání"},
         {"there is no journal to export"}},
        {"export, a wrong date",
         {"export", "--from", "yesterday"},
         {"není datum"},
         {"is not a date"}},
        {"journal of no journal",
         {"journal", "--journal", off},
         {"není žádný deník k zobrazení"},
         {"there is no journal to show"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome cs = RunProgram(c.args);
        // The option goes behind the command and its own options, so this also shows that a
        // command accepts the language there and not only before its name.
        const Outcome en = RunProgram(c.args + QStringList{"--language", "en"});
        // The two runs are compared with each other and not with a fixed code, since the list
        // mixes help, which succeeds, with refused command lines. The language may change the
        // words but not the result.
        EXPECT_EQ(cs.status, en.status);
        // Both streams are searched as one text, so a case need not say whether its words are
        // output or an error message.
        const QString csText = cs.out + cs.err, enText = en.out + en.err;
        // A sentence left untranslated fails twice: its words are missing in the run that should
        // show them and turn up in the run that should not. The loop after this one checks the
        // English words the same way round.
        for (const QString& w : c.czech) {
            EXPECT_TRUE(csText.contains(w)) << w.toStdString() << " in:\n" << csText.toStdString();
            EXPECT_FALSE(enText.contains(w)) << w.toStdString() << " in:\n" << enText.toStdString();
        }
        for (const QString& w : c.english) {
            EXPECT_TRUE(enText.contains(w)) << w.toStdString() << " in:\n" << enText.toStdString();
            EXPECT_FALSE(csText.contains(w)) << w.toStdString() << " in:\n" << csText.toStdString();
        }
    }
}

} // namespace
