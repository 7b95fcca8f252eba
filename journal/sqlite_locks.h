// SQLite's file locks held by open file descriptions instead of by the process.
//
// SQLite's unix VFS locks with POSIX advisory locks (fcntl F_SETLK), which
// belong to the process: any close() of any descriptor of the file, anywhere
// in the process (a file dialog reading the folder, a type lookup), drops them
// all. Another program then takes the journal for unused, checkpoints it and
// deletes the -wal and -shm files this process still writes to, and every
// entry written since is lost. Installed, every lock SQLite takes goes through
// one open file description per file (inode) kept by this process, so only
// SQLite's own closes release them; other programs see them as before.
#pragma once

namespace journal::detail {

// Installs the locking into SQLite's unix VFS, once per process, before the
// first connection is opened (later calls do nothing). Thread-safe.
void InstallSqliteLocks();

} // namespace journal::detail
