// What a journal failure says to the user, in the program's language (tr()),
// the only sentences of it: the journal library gives the parts (what was
// being done, its reason and what it found), with the journal's
// description (never a password) and the detail SQLite, libpq or the system
// gave, which stays as they wrote it.
#pragma once

#include <QString>

#include <exception>

#include "journal/journal.h"

namespace journaltext {

// A lower-case clause, as command-line messages go on after the program's
// name ("hive-analyzer monitor: deník … nelze otevřít: …").
QString ErrorText(const journal::Error& error);

// The same for whatever a journal operation threw: a journal::Error as
// above, anything else by its what().
QString ErrorText(const std::exception& error);

// The clause with its first letter capitalised, for a message box or a status line.
QString Sentence(const QString& clause);

} // namespace journaltext
