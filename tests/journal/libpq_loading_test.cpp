// libpq is loaded only when a PostgreSQL journal is opened; without it the
// user is told which package is missing, and nothing else is affected.
#include <gtest/gtest.h>

#include <string>

#include "journal/journal.h"
#include "journal/libpq.h"
#include "journal/seams.h"

namespace {

using journal::detail::LoadLibPq;

class LibPqLoading : public ::testing::Test {
  protected:
    void SetUp() override { journal::seams::ResetAll(); }
    void TearDown() override { journal::seams::ResetAll(); }
    static void UseLibPqFile(const char* file) {
        journal::seams::LibPqFile.Replace([file] { return std::string(file); });
    }
};

TEST_F(LibPqLoading, MissingLibraryIsReportedWithThePackageToInstall) {
    UseLibPqFile("libpq-not-installed.so.5");
    for (const auto mode : {journal::OpenMode::ReadWrite, journal::OpenMode::ReadOnly}) {
        try {
            journal::Journal::Open("postgresql://hive:secret@db.example/colonies", mode);
            FAIL() << "opened a PostgreSQL journal without libpq";
        } catch (const journal::Error& e) {
            // The sentence that names the package is the program's (its
            // language's); the journal gives the fact and the loader's words.
            const std::string message = e.what();
            EXPECT_EQ(e.fact(), journal::Error::Fact::NoLibPq) << message;
            EXPECT_NE(e.detail().find("libpq-not-installed.so.5"), std::string::npos) << message;
            EXPECT_NE(e.where().find("db.example"), std::string::npos) << message;
            EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        }
    }
    // Naming the journal in messages still works, and still hides the password.
    const std::string named =
        journal::DescribeLocation("postgresql://hive:secret@db.example/colonies");
    EXPECT_EQ(named.find("secret"), std::string::npos) << named;
    EXPECT_FALSE(named.empty());
}

TEST_F(LibPqLoading, LibraryWithoutAFunctionIsRefused) {
    // libc is a loadable library that has none of libpq's functions.
    UseLibPqFile("libc.so.6");
    journal::detail::LibPqFailure why;
    EXPECT_EQ(LoadLibPq(&why), nullptr);
    EXPECT_EQ(why.lacks, "PQclear");
    try {
        journal::Journal::Open("postgresql://db.example/colonies", journal::OpenMode::ReadOnly);
        FAIL() << "opened a PostgreSQL journal with a library that is none";
    } catch (const journal::Error& e) {
        EXPECT_EQ(e.fact(), journal::Error::Fact::OldLibPq) << e.what();
        EXPECT_EQ(e.detail(), "PQclear");
    }
}

TEST_F(LibPqLoading, InstalledLibraryIsLoadedOnceWithEveryFunction) {
    journal::detail::LibPqFailure why;
    const journal::detail::LibPq* pq = LoadLibPq(&why);
    ASSERT_NE(pq, nullptr) << why.loaderSays << why.lacks;
    EXPECT_EQ(LoadLibPq(), pq);
#define HIVE_EXPECT_LOADED(name) EXPECT_NE(pq->name, nullptr) << #name;
    HIVE_LIBPQ_FUNCTIONS(HIVE_EXPECT_LOADED)
#undef HIVE_EXPECT_LOADED
    // A URL is described from libpq's own parse: user, host, port, database only.
    EXPECT_EQ(journal::DescribeLocation("postgresql://hive:secret@db.example:5433/colonies"),
              "postgresql://hive@db.example:5433/colonies");
}

} // namespace
