// Root passes every permission check, so the tests that depend on the mode
// bits run as an ordinary user: as root, the calling thread's file-system
// identity becomes nobody's for the scope (the kernel then checks the mode
// bits for it as for any user, and the files it creates are nobody's);
// otherwise the tests already run as an ordinary user.
#pragma once

#include <sys/fsuid.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class AsOrdinaryUser {
  public:
    static constexpr uid_t kNobody = 65534;

    AsOrdinaryUser() {
        if (::geteuid() != 0) return;
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
        switched_ = true;
    }
    ~AsOrdinaryUser() {
        if (!switched_) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    // Whom the scope acts as.
    static uid_t Uid() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }
    static gid_t Gid() { return ::geteuid() == 0 ? kNobody : ::getegid(); }
    // Makes that user the owner of a folder made by the test (as root).
    static bool Own(const std::string& path) { return ::chown(path.c_str(), Uid(), Gid()) == 0; }

  private:
    bool switched_ = false;
};

} // namespace testing_support
