// The way from the analyser window to the journal window: a context menu on
// the spectrum picture and Ctrl+J. Neither changes what the window shows or
// does otherwise.
#pragma once

#include <QString>

namespace journalwindow {
class JournalWindow;
}

namespace p1 {

class TForm1;

void InstallJournalWindowAccess(TForm1* form);
// Opens the journal window (or raises the one already open) on Edit3's colony.
journalwindow::JournalWindow* OpenJournalWindow(TForm1* form);
// Closes the journal window the analyser opened, if one is open: it ends
// with the analyser, as the program does.
void CloseJournalWindow();

// A line for the journal window's status (shown when it is opened, if it is
// not open now): a colony event the desktop could not be told of.
void ShowJournalNotice(const QString& line);

} // namespace p1
