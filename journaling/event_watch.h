// The colony events of what a window or a monitor journals: a thread of its
// own follows the journal for each colony it is told of, decides the slow
// events entry by entry (an events::Detector that first reads the colony's
// last 15 days from the journal), stores each change, and tells when an
// event starts and when it ends. The recordings never wait for any of it:
// the journal is read and written on that thread, with a connection of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "journal/events.h"

namespace journaling {

struct EventWatchOptions {
    std::string location;                       // the journal
    std::int64_t historyMs = 15 * 86'400'000LL; // what a colony's detector reads first
};

struct EventWatchListener {
    // An event starts (or, ended, comes back) or ends; on the watch's thread.
    std::function<void(const journal::Event& event, bool starts)> changed;
    // The journal, once open, failed; told once until it works again (one
    // that does not open is not told: the writer tells it). On the watch's thread.
    std::function<void(const std::exception& error)> failed;
};

class EventWatch {
  public:
    EventWatch(EventWatchOptions options, EventWatchListener listener);
    // Stops the thread at once (one busy with the journal is left to end by itself).
    ~EventWatch();
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    // The colony (as its entries name it) has a new entry in the journal, or
    // is to be followed from now: look now. Never waits for the journal.
    void EntryWritten(const std::string& colony);

    // What is to be looked at is done, at most for `wait`; then the thread
    // ends. False when it was still busy.
    bool Finish(std::chrono::milliseconds wait);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace journaling
