// Replacing a file's content without ever leaving it half written, while
// keeping what a plain create-and-write of the same path would do.
#include "runtime/runtime.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {

[[noreturn]] void ThrowErrno(int err) {
    throw Error(IoErrorMessage(err != 0 ? err : EIO));
}

const std::string kTemporaryPrefix = ".hive-analyzer-";
const std::string kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryRandom = 8;
constexpr int kMaxLinks = 40; // as the system's own limit on symbolic link chains

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// As the kernel's protected_symlinks rule: a link in a sticky folder that
// anyone may write to is followed only when this user or the folder's owner
// made it. The kernel's own check never applies here, as the links are read
// by readlink and their targets opened by name.
bool Foreign(const std::string& path, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return false;
    struct stat dir {};
    if (::stat(DirectoryOf(path).c_str(), &dir) != 0) return true;
    if ((dir.st_mode & S_ISVTX) == 0 || (dir.st_mode & S_IWOTH) == 0) return false;
    return link.st_uid != dir.st_uid;
}

// The path every symbolic link at its end leads to, the first link the rule
// above refuses (`*foreign`, when asked for), or the path itself; errno
// values for a loop or an unreadable link go to `*err`.
std::string Follow(std::string path, std::string* foreign, int* err) {
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (Foreign(path, st)) {
            if (foreign) *foreign = path;
            return path;
        }
        if (hops == kMaxLinks) {
            *err = ELOOP;
            return path;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1,
                           '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
            *err = n < 0 ? errno : ENAMETOOLONG;
            return path;
        }
        target.resize(static_cast<std::size_t>(n));
        path = !target.empty() && target[0] == '/' ? target : JoinPath(DirectoryOf(path), target);
    }
}

// The path with every symbolic link at its end followed; the plain write
// would write there too. A dangling link gives the path it points to.
std::string FollowLinks(const std::string& path) {
    std::string foreign;
    int err = 0;
    const std::string target = Follow(path, &foreign, &err);
    if (!foreign.empty())
        throw Error(IoErrorMessage(EACCES) + ": " + foreign +
                    " is a symbolic link another user made in a shared folder");
    if (err != 0) ThrowErrno(err);
    return target;
}

// Reads back what the temporary file holds into the target, from its start.
int CopyAll(int from, int to) {
    if (::ftruncate(to, 0) != 0) return errno;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            done += static_cast<std::size_t>(w);
        }
        at += n;
    }
}

// Writes all of `size` bytes at the descriptor's position; 0 or errno.
int WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::string RandomPart() {
    static std::mt19937_64 generator{std::random_device{}() ^
                                     (static_cast<std::uint64_t>(::getpid()) << 32)};
    const char* const alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part;
    for (std::size_t i = 0; i < kTemporaryRandom; ++i)
        part += alphabet[generator() % 36];
    return part;
}

} // namespace

std::string ForeignLink(const std::string& path) {
    std::string foreign;
    int err = 0;
    Follow(path, &foreign, &err);
    return foreign;
}

bool IsTemporaryName(const std::string& name) {
    const std::size_t length = kTemporaryPrefix.size() + kTemporaryRandom + kTemporarySuffix.size();
    if (name.size() != length || name.compare(0, kTemporaryPrefix.size(), kTemporaryPrefix) != 0 ||
        name.compare(name.size() - kTemporarySuffix.size(), kTemporarySuffix.size(),
                     kTemporarySuffix) != 0)
        return false;
    for (std::size_t i = kTemporaryPrefix.size(); i < kTemporaryPrefix.size() + kTemporaryRandom;
         ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

int RemoveStaleTemporaries(const std::string& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;
    DIR* d = ::fdopendir(dfd);
    if (d == nullptr) {
        ::close(dfd);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!IsTemporaryName(name)) continue;
        const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A write in progress holds the lock; a killed one held it until it died.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlinkat(dfd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

FileReplacer::FileReplacer(const std::string& path) : target_(FollowLinks(path)) {
    const std::string dir = DirectoryOf(target_);
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) {
        if (errno != ENOENT) ThrowErrno(errno);
        // A new file: beside it, or else created where it goes, as the plain write does.
        if (makeTemporary(dir, nullptr)) return;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ < 0) ThrowErrno(errno);
        targetRegular_ = true;
        return;
    }
    // The plain write opens the existing file first: whatever refuses that
    // refuses this write too, before anything is changed. No O_TRUNC: the old
    // content stays until Commit. O_NONBLOCK so that a pipe without a reader
    // fails instead of hanging.
    targetFd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (targetFd_ < 0) ThrowErrno(errno);
    const int flags = ::fcntl(targetFd_, F_GETFL);
    if (flags >= 0) ::fcntl(targetFd_, F_SETFL, flags & ~O_NONBLOCK);
    if (::fstat(targetFd_, &st) != 0) {
        const int err = errno;
        ::close(targetFd_);
        targetFd_ = -1;
        ThrowErrno(err);
    }
    targetRegular_ = S_ISREG(st.st_mode);
    // Other hard links must see the new content, and a device or a pipe is
    // written, not replaced.
    if (targetRegular_ && st.st_nlink == 1 && makeTemporary(dir, &st)) return;
    fd_ = targetFd_;
    targetFd_ = -1;
}

// A locked temporary file in `dir` with the mode and owner of `old` (or, for
// a new file, what creating it gives); false when none can be made so.
bool FileReplacer::makeTemporary(const std::string& dir, const struct ::stat* old) {
    int fd = -1;
    std::string name;
    for (int attempt = 0; fd < 0; ++attempt) {
        name = JoinPath(dir, kTemporaryPrefix + RandomPart() + kTemporarySuffix);
        // 0666 lets the umask decide a new file's mode, as for the plain write.
        // Readable too: where the rename is refused, the content is copied from it.
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    old != nullptr ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) return false;
    }
    bool kept = ::flock(fd, LOCK_EX) == 0;
    if (kept && old != nullptr) {
        struct stat mine {};
        kept = ::fstat(fd, &mine) == 0;
        // The owner first: changing it may clear the set-id bits that the mode then restores.
        if (kept && (mine.st_uid != old->st_uid || mine.st_gid != old->st_gid))
            kept = ::fchown(fd, old->st_uid, old->st_gid) == 0;
        if (kept) kept = ::fchmod(fd, old->st_mode & 07777) == 0;
    }
    if (!kept) {
        ::close(fd);
        ::unlink(name.c_str());
        return false;
    }
    fd_ = fd;
    tmp_ = name;
    return true;
}

void FileReplacer::discardTemporary() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
}

FileReplacer::~FileReplacer() {
    discardTemporary();
    if (targetFd_ >= 0) ::close(targetFd_);
}

void FileReplacer::startInPlace() {
    started_ = true;
    // The plain write truncates a regular file when it opens it.
    if (InPlace() && targetRegular_ && ::ftruncate(fd_, 0) != 0) ThrowErrno(errno);
}

void FileReplacer::Write(const char* data, std::size_t size) {
    if (fd_ < 0) ThrowErrno(EBADF);
    if (!started_) startInPlace();
    if (const int err = WriteAll(fd_, data, size); err != 0) ThrowErrno(err);
}

void FileReplacer::Commit(const std::string& content) {
    Write(content.data(), content.size());
    Commit();
}

void FileReplacer::copyTemporaryToTarget() {
    int err = CopyAll(fd_, targetFd_);
    if (::close(targetFd_) != 0 && err == 0) err = errno;
    targetFd_ = -1;
    discardTemporary();
    if (err != 0) ThrowErrno(err);
}

void FileReplacer::Commit() {
    if (fd_ < 0) ThrowErrno(EBADF);
    if (!started_) startInPlace();
    if (InPlace()) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) ThrowErrno(errno);
        return;
    }
    // The data must be on disk before the rename makes it the target.
    int err = ::fsync(fd_) != 0 ? errno : 0;
    if (err == 0 && ::rename(tmp_.c_str(), target_.c_str()) != 0) {
        err = errno;
        // Refused here (a sticky folder, say) but the file itself is writable.
        if (targetFd_ >= 0) return copyTemporaryToTarget();
    }
    if (err != 0) {
        discardTemporary();
        ThrowErrno(err);
    }
    // Renamed: the temporary's name is the target's now.
    tmp_.clear();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowErrno(errno);
    // Make the rename itself durable; a failure here leaves a complete file.
    const int dfd = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

FileReplacerBuf::FileReplacerBuf(FileReplacer& file) : file_(file), buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool FileReplacerBuf::flushBuffer() {
    if (!error_.empty()) return false;
    try {
        file_.Write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    } catch (const Error& e) {
        error_ = e.what();
        return false;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

FileReplacerBuf::int_type FileReplacerBuf::overflow(int_type c) {
    if (!flushBuffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FileReplacerBuf::sync() {
    return flushBuffer() ? 0 : -1;
}

void FileReplacerBuf::Commit() {
    if (!flushBuffer()) throw Error(error_);
    file_.Commit();
}

} // namespace rt
