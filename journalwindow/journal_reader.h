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

// A selection of more entries than this (40 MB of levels; a colony's year
// is 35 040 at 15 minutes) keeps the levels of a colony's newest entry and
// of those asked to be kept only (a year of ten colonies would take a
// gigabyte); the heat maps are summed up as the entries are read.
inline constexpr std::size_t kKeptLevels = 20'000;

struct ReadRequest {
    enum class Kind {
        Reload,  // the colony list, and the selection's entries, heat maps and references
        Poll,    // what was added since query.afterId (the list too, when anything was);
                 // when the selection got entries, read again as by Reload
        Columns, // the selection's heat maps alone over [fromMs, toMs) (a zoom)
        Levels,  // the levels of the entries of query (a picked entry)
    };
    Kind kind = Kind::Reload;
    // The entries to read: the selection and the period (Poll: with afterId).
    // A reload of no colony reads the list alone.
    journal::Query query;
    std::vector<Band> bands;              // the trends' bands, kept for entries without levels
    std::vector<std::int64_t> keep;       // entries whose levels are kept whatever the selection
    int maxColumns = 2000;                // of each heat map
    std::size_t keptLevels = kKeptLevels; // a test's fewer
    std::int64_t fromMs = 0, toMs = 0;    // Columns: the time range shown
};

// One selected colony as read: its recordings, oldest first, its heat map
// and its latest reference.
struct ColonyLevels {
    std::string colony;
    std::vector<EntryLevels> entries;     // recordings, oldest first (Columns: none)
    std::optional<EntryLevels> reference; // the colony's latest, whatever the period
    std::vector<EntryLevels> references;  // "Uložit záznam" in the period, oldest first
    HeatGrid grid;
};

struct ReadAnswer {
    std::uint64_t ticket = 0;
    ReadRequest::Kind kind = ReadRequest::Kind::Reload;
    std::optional<journal::Error> error; // nothing else holds when it is set
    std::string description;             // the journal as messages show it (no password)
    std::optional<std::vector<journal::ColonySummary>> colonies;
    std::int64_t lastId = 0;            // the largest id in the journal when read
    std::vector<ColonyLevels> data;     // Reload, Columns: one per colony asked for, in that order
    bool reloaded = false;              // data holds what a Reload reads (also for a Poll)
    std::int64_t fromMs = 0, toMs = 0;  // the time range of the heat maps
    std::vector<EntryLevels> fresh;     // Poll: entries after afterId, oldest first; Levels: those
    std::vector<journal::Event> events; // when reloaded or eventsRead: the selection's events
                                        // in the period
    bool eventsRead = false;            // Poll: events holds them (also without new entries)
    std::vector<Band> bands;            // the bands of the entries' bandDb (the request's)
};

class JournalReader : public QObject {
  public:
    // `answered` is called on the thread that made the reader (its event
    // loop), never after the reader is gone; the answer is its to take apart
    // (a year's entries are moved, not copied).
    JournalReader(std::string location, std::function<void(ReadAnswer&)> answered);
    // Never waits for the thread: one held by the journal is left to end on
    // its own, with its own connection, and answers nobody.
    ~JournalReader() override;
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    std::uint64_t post(ReadRequest request);

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::function<void(ReadAnswer&)> answered_;
};

} // namespace journalwindow
