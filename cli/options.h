// What the window and the commands mean alike by --journal, --colony and
// --com1/--com2 (the data folder's options are in cli/data_dir.h).
#pragma once

#include <QCommandLineParser>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Command;

// --journal URL.
void AddJournalOption(QCommandLineParser& parser);

// --journal's value, a file made absolute from the current directory (call it
// before entering the data folder); empty when not given (journal.sqlite in
// the data folder).
std::string JournalOption(const QCommandLineParser& parser);

// --colony N with the command's own text.
void AddColonyOption(QCommandLineParser& parser, const QString& description);
// What --colony may name.
enum class ColonyChoice {
    One,    // one colony to record or show: a number 1 to 200, as the colony files are
    Filter, // any number of the journal's colonies: 1 to 200, or a colony's name
};
// The colonies --colony names: a number is 1 to 200 written plainly ("07",
// "0", "201" and "7x" are refused), a name (Filter only) is not empty. An
// empty list when the option is not given; nullopt, with the reason in
// *error, for anything else.
std::optional<std::vector<std::string>> Colonies(const QCommandLineParser& parser,
                                                 ColonyChoice choice, QString* error);

// What --colony (Filter), --from DATE and --to DATE select, for the commands
// that read the journal: the colonies (empty: all) and the period in UTC,
// [fromMs, toMs). DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]; a date alone as
// --to includes that day. The command adds --from and --to with its own texts.
struct Selection {
    std::vector<std::string> colonies;
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
};
// nullopt after telling what is wrong, *status the exit status to end with
// (a wrong --colony is a usage error, a wrong date a failure).
std::optional<Selection> ColoniesAndPeriod(const Command& command, const QCommandLineParser& parser,
                                           int* status);

// What the command line hangs on COM `port`, as given ("hive" when COM1 is
// not named, "none" for COM2), for the journal's source field.
std::string PortSource(const QCommandLineParser& parser, int port);

} // namespace cli
