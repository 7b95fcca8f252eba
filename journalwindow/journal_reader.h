// The journal window's reading, on a thread of its own: a journal that does
// not answer (a database server that hangs, a network that went away) holds
// that thread, never the window. Requests are read in the order they were
// posted; each answer is handed to the window's thread by a queued call.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journalwindow/timeline.h"

namespace journalwindow {

struct ReadRequest {
    enum class Kind {
        Reload, // the colony list, and the selection's entries and references
        Poll,   // what was added since query.afterId (the list too, when anything was)
    };
    Kind kind = Kind::Reload;
    // The entries to read: the selection and the period (Poll: with afterId).
    // A reload of no colony reads the list alone.
    journal::Query query;
};

// One selected colony as read: its recordings, oldest first, and its latest reference.
struct ColonyLevels {
    std::string colony;
    std::vector<EntryLevels> entries;     // recordings, oldest first
    std::optional<EntryLevels> reference; // the colony's latest, whatever the period
    std::vector<EntryLevels> references;  // "Uložit záznam" in the period, oldest first
};

struct ReadAnswer {
    std::uint64_t ticket = 0;
    ReadRequest::Kind kind = ReadRequest::Kind::Reload;
    std::optional<journal::Error> error; // nothing else holds when it is set
    std::string description;             // the journal as messages show it (no password)
    std::optional<std::vector<journal::ColonySummary>> colonies;
    std::int64_t lastId = 0;            // the largest id in the journal when read
    std::vector<ColonyLevels> data;     // Reload: one per colony asked for, in that order
    std::vector<EntryLevels> fresh;     // Poll: entries after afterId, oldest first
    std::vector<journal::Event> events; // Reload: the selection's events in the period
};

class JournalReader : public QObject {
  public:
    // `answered` is called on the thread that made the reader (its event
    // loop), never after the reader is gone.
    JournalReader(std::string location, std::function<void(const ReadAnswer&)> answered);
    // Never waits for the thread: one held by the journal is left to end on
    // its own, with its own connection, and answers nobody.
    ~JournalReader() override;
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    std::uint64_t post(ReadRequest request);

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::function<void(const ReadAnswer&)> answered_;
};

} // namespace journalwindow
