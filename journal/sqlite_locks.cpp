#include "journal/sqlite_locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>

namespace journal::detail {

namespace {

using FcntlCall = int (*)(int, int, ...);
using CloseCall = int (*)(int);

FcntlCall realFcntl = nullptr;
CloseCall realClose = nullptr;

struct Inode {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const Inode&) const = default;
};

// The one open file description an inode's locks go through, and how many
// of SQLite's descriptors of that inode use it.
struct Lockable {
    int fd = -1;
    int users = 0;
};

// SQLite's unix VFS counts its locks per inode and per process (its own
// bookkeeping assumes POSIX locks): one connection may take a lock that
// another one of the same process releases. Taking them all through one
// description per inode gives it exactly those semantics back.
struct User {
    Inode inode;
    int accessMode; // O_RDONLY, O_WRONLY or O_RDWR of SQLite's descriptor
};

// Never destroyed: a connection may still be closed on a thread of its own
// while the process exits.
struct Registry {
    std::mutex mutex;
    std::map<Inode, Lockable> lockables;
    std::map<int, User> users; // SQLite's descriptors that have locked
};
Registry& registry = *new Registry;
std::mutex& mutex = registry.mutex;
std::map<Inode, Lockable>& lockables = registry.lockables;
std::map<int, User>& users = registry.users;

// The description to lock `fd`'s inode through (under the mutex). Made on
// first use: one that may write when the file may be written, so that a
// read-write connection can take its write locks through it even when a
// read-only connection of this process came first.
int LockingFd(int fd, int& accessMode) {
    if (const auto it = users.find(fd); it != users.end()) {
        accessMode = it->second.accessMode;
        return lockables[it->second.inode].fd;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    const int flags = realFcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    accessMode = flags & O_ACCMODE;
    const Inode inode{st.st_dev, st.st_ino};
    Lockable& l = lockables[inode];
    if (l.fd < 0) {
        if (accessMode != O_RDWR) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            l.fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
            // /proc may name another file than the descriptor's (not mounted).
            struct stat again {};
            if (l.fd >= 0 && (::fstat(l.fd, &again) != 0 || again.st_dev != st.st_dev ||
                              again.st_ino != st.st_ino)) {
                realClose(l.fd);
                l.fd = -1;
            }
        }
        if (l.fd < 0) l.fd = realFcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (l.fd < 0) {
            lockables.erase(inode);
            return -1;
        }
    }
    ++l.users;
    users[fd] = {inode, accessMode};
    return l.fd;
}

int LockingFcntl(int fd, int command, struct flock* lock) {
    int accessMode = O_RDWR;
    int through;
    {
        std::lock_guard guard(mutex);
        through = LockingFd(fd, accessMode);
    }
    if (through < 0) return -1;
    // What the process's own descriptor would allow.
    if (command != F_GETLK && ((lock->l_type == F_WRLCK && accessMode == O_RDONLY) ||
                               (lock->l_type == F_RDLCK && accessMode == O_WRONLY))) {
        errno = EBADF;
        return -1;
    }
    struct flock ofd = *lock;
    ofd.l_pid = 0;
    const int ofdCommand = command == F_GETLK    ? F_OFD_GETLK
                           : command == F_SETLKW ? F_OFD_SETLKW
                                                 : F_OFD_SETLK;
    const int rc = realFcntl(through, ofdCommand, &ofd);
    if (rc == 0) *lock = ofd;
    return rc;
}

int Fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (command == F_SETLK || command == F_SETLKW || command == F_GETLK)
        return LockingFcntl(fd, command, static_cast<struct flock*>(argument));
    return realFcntl(fd, command, argument);
}

int Close(int fd) {
    int lockingFd = -1;
    {
        std::lock_guard guard(mutex);
        if (const auto it = users.find(fd); it != users.end()) {
            const auto l = lockables.find(it->second.inode);
            // SQLite closes an inode's last descriptor only when it holds no
            // lock on it any more (it defers closes while it does).
            if (l != lockables.end() && --l->second.users == 0) {
                lockingFd = l->second.fd;
                lockables.erase(l);
            }
            users.erase(it);
        }
    }
    if (lockingFd >= 0) realClose(lockingFd);
    return realClose(fd);
}

// A forked child shares the parent's descriptions, and with them its locks:
// it starts without any of them, as it would with POSIX locks.
void BeforeFork() {
    mutex.lock();
}
void AfterForkInParent() {
    mutex.unlock();
}
void AfterForkInChild() {
    for (const auto& [inode, l] : lockables)
        realClose(l.fd);
    lockables.clear();
    users.clear();
    mutex.unlock();
}

void Install() {
    sqlite3_initialize();
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall) return;
    realFcntl = reinterpret_cast<FcntlCall>(vfs->xGetSystemCall(vfs, "fcntl"));
    realClose = reinterpret_cast<CloseCall>(vfs->xGetSystemCall(vfs, "close"));
    if (!realFcntl || !realClose) return;
    ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(&Close));
    vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&Fcntl));
}

} // namespace

void InstallSqliteLocks() {
    static std::once_flag once;
    std::call_once(once, Install);
}

} // namespace journal::detail
