// Entries that wait for the journal, kept in a local SQLite file of the data
// folder so that a kill, a crash or the end of the program loses none of
// them: journal-spool.sqlite, held by one writer at a time (an exclusive
// lock the system lets go when the process ends). A second program in the
// same folder takes journal-spool-2.sqlite, and so on; a writer that opens
// its file also takes over what the files of ended programs still hold.
// Qt-free; every failure throws SpoolError with an English message.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/journal.h"

struct sqlite3;

namespace journaling {

class SpoolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Spool {
  public:
    // How many programs may keep a spool in one folder at once.
    static constexpr int kSlots = 8;

    // Opens the first spool file of `dir` no other program holds (made when
    // missing) and moves into it what the others that nobody holds keep.
    explicit Spool(const std::string& dir);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // The file's name for a slot (0 is journal-spool.sqlite).
    static std::string FileName(int slot);
    const std::string& Path() const { return path_; }

    // Keeps `entry` for the journal `journalKey` (the journal's description,
    // never a password) on disk; returns its row, ascending in order kept.
    std::int64_t Add(const std::string& journalKey, const journal::Entry& entry);
    // Forgets a row once its entry is in the journal.
    void Remove(std::int64_t row);

    struct Row {
        std::int64_t row = 0;
        journal::Entry entry;
    };
    // What is kept for that journal, oldest first, at most `limit` rows.
    std::vector<Row> Rows(const std::string& journalKey, std::size_t limit);

  private:
    void adopt(const std::string& other);
    sqlite3* db_ = nullptr;
    std::string path_;
};

// An entry as the spool stores it (every field, reals bit for bit).
std::string PackEntry(const journal::Entry& entry);
std::optional<journal::Entry> UnpackEntry(const std::string& bytes);

} // namespace journaling
