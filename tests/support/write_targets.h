// Where a file the program writes may be pointed, each made afresh in a
// sticky folder anyone may write to (as /tmp is): a regular file, a link of
// one's own, a link another user planted, the full and null devices, a pipe
// with a reader, and the names a predictable temporary file would take,
// planted as links. Every writer of the program is run against the same
// table and must do what a careful plain write would: follow only the links
// the kernel's protected_symlinks rule follows, write a device or a pipe in
// place, say when a write fails.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

class WriteTargets {
  public:
    enum Kind {
        Regular,
        OwnLink,
        ForeignLink,
        DevFull,
        DevNull,
        FifoWithReader,
        PlantedTemporaries
    };
    static std::vector<Kind> All() {
        return {Regular, OwnLink,        ForeignLink,       DevFull,
                DevNull, FifoWithReader, PlantedTemporaries};
    }
    static const char* Name(Kind k) {
        static const char* const names[] = {
            "a regular file",  "a link of one's own",  "another user's link", "the full device",
            "the null device", "a pipe with a reader", "planted temporaries"};
        return names[k];
    }
    static constexpr uid_t kOtherUser = 65534;
    static constexpr const char* kPrecious = "precious\n";

    WriteTargets() {
        char tmpl[] = "/tmp/hive-write-targets-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::chmod(dir_.c_str(), 01777);
        ::mkdir((dir_ + "/mine").c_str(), 0700);
    }
    ~WriteTargets() {
        if (reader_ >= 0) ::close(reader_);
        const std::string cmd = "rm -rf '" + dir_ + "'";
        [[maybe_unused]] const int status = std::system(cmd.c_str());
    }
    WriteTargets(const WriteTargets&) = delete;
    WriteTargets& operator=(const WriteTargets&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Victim() const { return dir_ + "/mine/victim"; }

    // Makes Path(name) a target of `kind`; false (with why) when it cannot
    // be made here: device nodes and another user's links need root.
    bool Make(Kind kind, const std::string& name, std::string* why) {
        const std::string path = Path(name);
        Put(Victim(), kPrecious);
        switch (kind) {
        case Regular:
            Put(path, "old\n");
            return true;
        case OwnLink:
            Put(dir_ + "/mine/own", "old\n");
            return ::symlink((dir_ + "/mine/own").c_str(), path.c_str()) == 0;
        case ForeignLink:
            if (::geteuid() != 0) return Refuse(why, "another user's link needs root");
            return ::symlink(Victim().c_str(), path.c_str()) == 0 &&
                   ::lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
        case DevFull:
        case DevNull:
            if (::geteuid() != 0) return Refuse(why, "device nodes need root");
            return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, kind == DevFull ? 7 : 3)) ==
                   0;
        case FifoWithReader:
            if (::mkfifo(path.c_str(), 0600) != 0) return false;
            reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            // Room for a whole small export, so that a writer in this thread never waits.
            ::fcntl(reader_, F_SETPIPE_SZ, 1 << 20);
            return reader_ >= 0;
        case PlantedTemporaries:
            // Another user's links at NAME.part<pid> for the next 3000 process ids.
            for (pid_t p = ::getpid(); p < ::getpid() + 3000; ++p) {
                const std::string planted = path + ".part" + std::to_string(p);
                if (::symlink(Victim().c_str(), planted.c_str()) != 0) return false;
                if (::geteuid() == 0 && ::lchown(planted.c_str(), kOtherUser, kOtherUser) != 0)
                    return false;
            }
            return true;
        }
        return false;
    }

    // What a writer given Path(name) must have done: `ok` is whether it said
    // it succeeded, `message` what it said, `expected` the content it wrote.
    void Check(Kind kind, const std::string& name, bool ok, const std::string& message,
               const std::string& expected) {
        const std::string path = Path(name);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(Get(Victim()), kPrecious);
        switch (kind) {
        case Regular:
        case PlantedTemporaries:
            EXPECT_TRUE(ok) << message;
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(Get(path), expected);
            break;
        case OwnLink:
            EXPECT_TRUE(ok) << message;
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(Get(dir_ + "/mine/own"), expected);
            break;
        case ForeignLink:
            EXPECT_FALSE(ok);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_NE(message.find(path), std::string::npos) << message;
            break;
        case DevFull:
            EXPECT_FALSE(ok);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            EXPECT_NE(message.find("Disk full"), std::string::npos) << message;
            break;
        case DevNull:
            EXPECT_TRUE(ok) << message;
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            break;
        case FifoWithReader: {
            EXPECT_TRUE(ok) << message;
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            std::string got;
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(reader_, buffer, sizeof buffer)) > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            EXPECT_EQ(got, expected);
            ::close(reader_);
            reader_ = -1;
            break;
        }
        }
    }

    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    static bool Refuse(std::string* why, const char* reason) {
        if (why) *why = reason;
        return false;
    }
    std::string dir_;
    int reader_ = -1;
};

} // namespace testing_support
