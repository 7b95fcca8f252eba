// A journal URL with a password the commands cannot use: whatever libpq
// makes of it, no piece of the password appears on the monitor's lines (and
// so in the system journal) or in export's messages, in either language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "process.h"
#include "support/url_passwords.h"

using monitor_test::Process;
using namespace std::chrono_literals;

namespace {

TEST(Passwords, NoCommandShowsAPieceOfTheURLsPassword) {
    char tmpl[] = "/tmp/hive-passwords-test-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/nastav.cfg", std::ios::binary) << "1\r\n1\r\n1\r\n0\r\n1\r\n10000\r\n";
    for (const auto& c : testing_support::UrlsWithPasswords()) {
        for (const char* language : {"cs", "en"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + language);
            const std::vector<std::vector<std::string>> commands = {
                {HIVE_ANALYZER_BINARY, "export", "--language", language, "--journal", c.url},
                {HIVE_ANALYZER_BINARY, "export", "--language", language, "--data-dir", dir,
                 "--journal", c.url, "--output", dir + "/out.csv"},
                {HIVE_ANALYZER_BINARY, "monitor", "--language", language, "--data-dir", dir,
                 "--journal", c.url, "--colony", "3", "--every", "0s", "--frames", "1", "--count",
                 "1"},
            };
            for (const auto& args : commands) {
                SCOPED_TRACE(args[1]);
                Process p(args);
                const auto status = p.Wait(60s);
                ASSERT_TRUE(status.has_value());
                // Export fails, the monitor records without its journal; both say why.
                EXPECT_EQ(WEXITSTATUS(*status), args[1] == "export" ? 1 : 0) << p.err;
                EXPECT_NE(p.err, "");
                EXPECT_EQ((p.out + p.err).find(testing_support::kSecret), std::string::npos)
                    << p.out << p.err;
                // No file named after the URL was made; the spool, where the
                // monitor's recording waits for the journal, keeps no piece of
                // the password either.
                for (const auto& f : std::filesystem::directory_iterator(dir)) {
                    const std::string name = f.path().filename().string();
                    EXPECT_TRUE(name == "nastav.cfg" || name == "journal-spool.sqlite") << name;
                    std::ifstream in(f.path(), std::ios::binary);
                    const std::string bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
                    EXPECT_EQ(bytes.find(testing_support::kSecret), std::string::npos) << name;
                }
            }
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
