/*
 * Opens the journal window from the spectrum picture's context menu or with Ctrl+J, and keeps at
 * most one at a time. Notices are remembered while it is closed and shown when it next opens.
 */
#include "analyzer/journal_window_access.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QShortcut>

#include "analyzer/form1.h"
#include "analyzer/window_journal.h"
#include "journalwindow/journal_window.h"
#include "ui/components.h"

namespace p1 {

namespace {

// Becomes null by itself when the window is deleted, so the next request builds a fresh one.
QPointer<journalwindow::JournalWindow> open;
QString notice; // the last, for a window opened later

} // namespace

// Returns null when the journal is off. A window already open is only brought to the front; the
// location and colony are handed over when it is created.
journalwindow::JournalWindow* OpenJournalWindow(TForm1* form) {
    const std::string location = form->Journal().Location();
    if (location == "off") {
        ui::ShowMessage(
            QCoreApplication::translate("JournalWindowAccess", "Deník včelstev"),
            QCoreApplication::translate("JournalWindowAccess", "Deník je vypnutý (--journal off)."),
            ui::Box::Information, form);
        return nullptr;
    }
    if (!open) {
        // A window of its own (no parent), so it is not kept above the analyser.
        open =
            new journalwindow::JournalWindow(location, QString::fromStdString(form->Edit3->Text()));
        open->setAttribute(Qt::WA_DeleteOnClose);
        // Having no parent, the window needs this to be deleted with the form.
        QObject::connect(form, &QObject::destroyed, open.data(), &QObject::deleteLater);
        if (!notice.isEmpty()) open->ShowNotice(notice);
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

void ShowJournalNotice(const QString& line) {
    notice = line;
    if (open) open->ShowNotice(line);
}

void CloseJournalWindow() {
    if (open) open->close(); // deleted later (Qt::WA_DeleteOnClose); its reader is not waited for
}

void InstallJournalWindowAccess(TForm1* form) {
    form->Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        form->Image1, &QWidget::customContextMenuRequested, form, [form](const QPoint& at) {
            QMenu menu(form->Image1);
            menu.addAction(QCoreApplication::translate("JournalWindowAccess", "Deník včelstev…"),
                           form, [form] { OpenJournalWindow(form); });
            // exec returns once the menu is closed, so the menu can live on the stack. The click
            // position is relative to Image1 and has to be converted for the screen.
            menu.exec(form->Image1->mapToGlobal(at));
        });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), form);
    // Ctrl+J acts only while the analyser's window is the active one.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, form, [form] { OpenJournalWindow(form); });
}

} // namespace p1
