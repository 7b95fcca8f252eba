// The window's journal among the other things the window does with the files
// of its data folder: a real file dialog shown on the folder and cancelled
// ("Uložit křivku", "Načíst křivku") reads the journal's files, and a program
// outside reads the journal meanwhile; every recording is still in the file.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "analyzer/window_journal.h"
#include "journal/journal.h"
#include "recording/recording_fixture.h"
#include "support/outside_reader.h"

using testing_support::OutsideEntryCount;
using testing_support::OutsideReader;

namespace {

class SharedJournalFiles : public recording_test::RecordingWindow {
  protected:
    void SetUp() override {
        journalFailures = [this](const std::string& m) { told.push_back(m); };
        RecordingWindow::SetUp();
        form->Journal().SetLocation("");
        journalPath = journal::DefaultLocation(p1::AppDir);
    }

    void RecordOnce(int k) {
        PlaceFrames({[k](int b) -> cplx::TComplex {
            if (b < 6 || b > 600) return {0.0L, 0.0L};
            return {k * (b - 6) * (612 - b) / 2000.0L + 6 * (b % 3), 0.0L};
        }});
        Record(1);
        // "Stop záznam": no next recording while a dialog is open.
        form->Timer3->SetEnabled(false);
        EXPECT_TRUE(form->Journal().Wait(std::chrono::seconds(20)));
    }

    // The picture dialog shown as its button shows it, on the data folder,
    // cancelled once the dialog has listed the folder and drawn it.
    void ShowAndCancel(void (p1::TForm1::*button)()) {
        bool shown = false;
        QElapsedTimer clock;
        std::function<void()> poll = [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg) return QTimer::singleShot(10, poll);
            auto* model = dlg->findChild<QFileSystemModel*>();
            if (!shown) {
                shown = true;
                clock.start();
            }
            // Listed, its icons and types looked up; a second at most.
            const bool listed =
                model && model->index(QString::fromStdString(journalPath)).isValid();
            if (!listed || clock.elapsed() < 1000) return QTimer::singleShot(10, poll);
            dlg->reject();
        };
        QTimer::singleShot(0, poll);
        (form.get()->*button)();
        EXPECT_TRUE(shown);
    }

    std::string journalPath;
    std::vector<std::string> told;
};

TEST_F(SharedJournalFiles, RealDialogsAndOutsideReadersLoseNoRecording) {
    // The journal window follows the journal in the same process.
    RecordOnce(1);
    auto follower = journal::Journal::Open(journalPath, journal::OpenMode::ReadOnly);
    ASSERT_EQ(follower->LastId(), 1);
    std::string output;
    long expected = 1;
    for (const auto button : {&p1::TForm1::Button7Click, &p1::TForm1::Button5Click}) {
        ShowAndCancel(button);
        for (const auto reader : {OutsideReader::Python, OutsideReader::SqliteShell}) {
            SCOPED_TRACE(testing_support::NameOf(reader));
            EXPECT_EQ(OutsideEntryCount(reader, journalPath, &output), expected) << output;
            RecordOnce(static_cast<int>(++expected));
            EXPECT_EQ(follower->LastId(), expected);
            EXPECT_EQ(OutsideEntryCount(reader, journalPath, &output), expected) << output;
        }
    }
    EXPECT_TRUE(told.empty()) << told.front();
    EXPECT_TRUE(std::filesystem::exists(journalPath + "-wal"));
}

} // namespace
