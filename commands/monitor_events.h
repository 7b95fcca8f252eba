// The monitor's colony events: a thread of their own follows what the
// monitor journals, decides the slow events entry by entry (an
// events::Detector that first reads the colony's last 15 days from the
// journal), stores each change, prints a line when an event starts and when
// it ends, and runs the user's program for each (--on-event). The recordings
// never wait for any of it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace commands {

struct EventWatchOptions {
    std::string location;                       // the journal
    std::string colony;                         // as the entries name it
    std::string onEvent;                        // a program's absolute path, or empty
    std::int64_t historyMs = 15 * 86'400'000LL; // what the detector reads at start
};

class EventWatch {
  public:
    // say: a line for stdout; warn: one for stderr (both whole lines, any thread).
    EventWatch(EventWatchOptions options, std::function<void(const std::string&)> say,
               std::function<void(const std::string&)> warn);
    ~EventWatch(); // stops the thread, giving what it does at most 5 s
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    // The monitor's entry is in the journal: look for it now.
    void EntryWritten();

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace commands
