// The journal window on a journal the test writes: where the heat map puts
// the tones and the gaps, what the cursor reads, the CSV against the command
// line's, plots saved, and entries appearing while the window is open.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>

#include "cli/language.h"
#include "journalwindow/journal_window.h"
#include "journalwindow/seams.h"
#include "support/column_cases.h"
#include "support/url_passwords.h"
#include "support/write_targets.h"
#include "tone_journal.h"

using namespace journalwindow;
using namespace journalwindow_test;

namespace {

// Each test starts with a freshly written journal and no window. A test calls Open() itself, so it
// can first add to the journal or replace a seam and have the window's first read see the change.
class JournalWindowTest : public ::testing::Test {
  protected:
    // Declared before the window because members are destroyed in reverse order: the window goes
    // first, while the journal it reads still exists.
    ToneJournal data;
    std::unique_ptr<JournalWindow> window;

    // Leaves the window exposed, on 1 to 4 May 2026, with its journal read. It returns void
    // because the ASSERT macros need that.
    void Open(const QString& colony = QStringLiteral("1")) {
        window = std::make_unique<JournalWindow>(data.path, colony);
        // The size is fixed because the pixel checks depend on it: a heat map row has to be at
        // least one pixel high for a tone to be found in the drawn image.
        window->resize(1200, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Both dates are included, so this covers days 0 to 3 of the test's journal. Setting them
        // starts a read, and the grids and curves may be looked at only after waitForJournal().
        window->setDates(QDate(2026, 5, 1), QDate(2026, 5, 4));
        ASSERT_TRUE(window->waitForJournal());
    }

    // The row of the loudest cell in the column holding `timeMs`.
    static double HottestHz(const HeatGrid& g, std::int64_t timeMs) {
        // Integer division finds the column: with columns of 15 minutes, a time one hour after
        // fromMs gives 3,600,000 / 900,000 = 4. The time must lie inside the grid, for the result
        // is not checked against g.columns.
        const int col = static_cast<int>((timeMs - g.fromMs) / g.columnMs);
        // The comparison is strict, so of equal cells the lowest row wins. In a gap each
        // comparison with NaN is false and row 0 is returned, so the result means something only
        // for a column that holds an entry.
        int best = 0;
        for (int r = 1; r < g.rows; ++r)
            if (g.value(col, r) > g.value(col, best)) best = r;
        return g.RowHz(best);
    }

    // The heat map as drawn, and where (time, Hz) lands on it.
    QImage Drawn() const {
        // The scale of 1.0 makes one image pixel one widget coordinate, so what PixelOf() returns
        // can index the image directly.
        return window->heatPlot()
            ->toPixmap(window->heatPlot()->width(), window->heatPlot()->height(), 1.0)
            .toImage();
    }
    // The time axis counts seconds while the journal counts milliseconds, hence the division. The
    // axes are those of the first heat map, so the point is right for the first colony only.
    QPoint PixelOf(std::int64_t timeMs, double hz) const {
        QCPColorMap* map = window->heatMap(0);
        return QPoint(static_cast<int>(map->keyAxis()->coordToPixel(timeMs / 1000.0)),
                      static_cast<int>(map->valueAxis()->coordToPixel(hz)));
    }
    // The brightest (highest luminance... no: the hottest) colour near a point:
    // whether any pixel within +-3 rows has the scale's top colour.
    bool HotNear(const QImage& img, QPoint p) const {
        // Position 1.0 in a range of 0 to 1 is the top of the gradient, so the test follows the
        // colour scale if its colours change.
        const QColor hot = window->heatMap(0)->gradient().color(1.0, QCPRange(0.0, 1.0), false);
        for (int dy = -3; dy <= 3; ++dy) {
            const QColor c = img.pixelColor(p.x(), p.y() + dy);
            // The three channel differences are added up and must stay below 40, which leaves room
            // for blending between neighbouring cells: 10 off in each channel (30) still counts as
            // hot, 15 off in each (45) does not.
            if (std::abs(c.red() - hot.red()) + std::abs(c.green() - hot.green()) +
                    std::abs(c.blue() - hot.blue()) <
                40)
                return true;
        }
        return false;
    }

    // Sends a real mouse event, so the reading passes through the plot's own handling. sendEvent()
    // returns after delivery, so cursor() can be read straight away. The position keeps its
    // fraction of a pixel, without which the frequency could not come back to within 1e-9 Hz.
    void MoveCursorTo(double hz) {
        QCustomPlot* plot = window->spectraPlot();
        const QPointF at(plot->xAxis->coordToPixel(hz), plot->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
    }

    // A file that cannot be opened reads as empty, which then fails the caller's check of the
    // content.
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(JournalWindowTest, TonesAreHotAtTheirFrequencyOnTheirDays) {
    Open();
    ASSERT_EQ(window->heatMapCount(), 1);
    const HeatGrid& g = window->grid(0);
    ASSERT_GT(g.columns, 0);
    // One row for each frequency bin: no bins are merged, so the half-bin tolerance below can tell
    // neighbouring bins apart.
    EXPECT_NEAR(g.rowHz, kHzPerBin, 1e-12);
    struct Case {
        int day;
        double hz;
    };
    // Day 2 is left out because it has no entries; a later test covers it as a gap.
    for (const Case c : {Case{0, 300.0}, Case{1, 400.0}, Case{3, 300.0}}) {
        // One hour, twelve hours and twenty-three hours into the day, so a tone shifted towards a
        // neighbouring day would show at one of the ends.
        for (const std::int64_t at : {data.DayMs(c.day) + 3600'000, data.DayMs(c.day) + 43'200'000,
                                      data.DayMs(c.day) + 82'800'000}) {
            SCOPED_TRACE(journal::FormatTime(at));
            EXPECT_NEAR(HottestHz(g, at), c.hz, kHzPerBin / 2);
        }
    }
    // And so they are drawn: the hot colour at the tone's height, not at the other's.
    QCPAxis* hz = window->heatMap(0)->valueAxis();
    // Pixel rows count downwards, so 0 Hz has the larger coordinate and the difference is the
    // height of one row.
    ASSERT_GE(hz->coordToPixel(0.0) - hz->coordToPixel(kHzPerBin),
              1.0); // a row to a pixel at least
    const QImage img = Drawn();
    const std::int64_t noon0 = data.DayMs(0) + 43'200'000, noon1 = data.DayMs(1) + 43'200'000;
    // Each noon is checked for its own tone and for the other day's. The second check rules out a
    // map that is hot all over.
    EXPECT_TRUE(HotNear(img, PixelOf(noon0, 300.0)));
    EXPECT_FALSE(HotNear(img, PixelOf(noon0, 400.0)));
    EXPECT_TRUE(HotNear(img, PixelOf(noon1, 400.0)));
    EXPECT_FALSE(HotNear(img, PixelOf(noon1, 300.0)));
}

// Run under QT_SCALE_FACTOR=2 this shows the plots follow a HiDPI screen.
TEST_F(JournalWindowTest, PlotsAreDrawnAtTheScreensPixelDensity) {
    Open();
    for (QCustomPlot* plot : {window->heatPlot(), window->spectraPlot(), window->trendsPlot()})
        EXPECT_EQ(plot->bufferDevicePixelRatio(), window->devicePixelRatioF());
}

TEST_F(JournalWindowTest, ADayWithoutEntriesStaysAGap) {
    Open();
    const HeatGrid& g = window->grid(0);
    int gapColumns = 0;
    for (int col = 0; col < g.columns; ++col) {
        const double centre = g.ColumnCentreMs(col);
        // The first two spacings of day 2 are left out, as a column there may still touch the last
        // entry of day 1. At 15 minutes that leaves 00:30 to 24:00, 94 columns, comfortably above
        // the 80 asked for below.
        const bool inGap = centre >= data.DayMs(2) + kSpacingMs * 2 && centre < data.DayMs(3);
        // NaN marks a cell without data, as opposed to a quiet one. Row 0 answers for its whole
        // column.
        const bool empty = std::isnan(g.value(col, 0));
        if (inGap) {
            ++gapColumns;
            EXPECT_TRUE(empty) << "column " << col << " at "
                               << journal::FormatTime(std::llround(centre));
        } else if (centre < data.DayMs(2) || (centre > data.DayMs(3) && centre < data.DayMs(4))) {
            EXPECT_FALSE(empty) << "column " << col << " at "
                                << journal::FormatTime(std::llround(centre));
        }
    }
    // Also guards the loop: had no column fallen into the gap, the checks in it would have passed
    // without testing anything.
    EXPECT_GT(gapColumns, 80); // most of a day at 15 minutes a column
    // Drawn as the background: white, where no grid line crosses.
    const QImage img = Drawn();
    // The time used is about 15:17, and the three frequencies are not round hundreds, to stay
    // clear of the grid lines.
    for (const double hz : {130.0, 330.0, 730.0}) {
        SCOPED_TRACE(hz);
        EXPECT_EQ(img.pixelColor(PixelOf(data.DayMs(2) + 55'000'000, hz)), QColor(Qt::white));
        // The same spots one day earlier must not be white, which shows that the white comes from
        // the gap and not from an empty plot.
        EXPECT_NE(img.pixelColor(PixelOf(data.DayMs(1) + 55'000'000, hz)), QColor(Qt::white));
    }
}

TEST_F(JournalWindowTest, CursorReadsTheLevelOfTheCurve) {
    Open();
    // Nothing picked: the spectra show the newest entry (300 Hz on day 4).
    struct Case {
        bool decibels;
        double hz, level, tolerance;
    };
    // The linear tolerance is the same 0.1 dB written as a ratio: 10^(0.1/20) is about 1.0116, so
    // the level may be off by 1.16 per cent.
    for (const Case c : {Case{true, 300.0, 60.0, 0.1}, Case{true, 1000.0, 0.0, 0.1},
                         Case{false, 300.0, kTone, kTone * 0.0116}}) {
        SCOPED_TRACE(c.decibels ? "dB" : "linear");
        // Set before the cursor moves, because the reading is in the units shown at that moment.
        window->setDecibels(c.decibels);
        MoveCursorTo(c.hz);
        const CursorReading r = window->cursor();
        ASSERT_TRUE(r.valid);
        EXPECT_NEAR(r.hz, c.hz, 1e-9);
        EXPECT_NEAR(r.level, c.level, c.tolerance);
    }
    // The loop ends on the linear scale, so decibels are switched back on before the text is
    // checked.
    window->setDecibels(true);
    MoveCursorTo(300.0);
    EXPECT_TRUE(window->cursorText().contains(QStringLiteral("300.0 Hz, 60.0 dB")))
        << window->cursorText().toStdString();
}

TEST_F(JournalWindowTest, AClickOnTheHeatMapPicksThatEntryForTheSpectra) {
    Open();
    QCustomPlot* heat = window->heatPlot();
    // The click lands at 1000 Hz, far from the day's 400 Hz tone: the time alone has to decide
    // which entry is picked.
    const QPointF at = PixelOf(data.DayMs(1) + 43'200'000, 1000.0);
    QTest::mouseClick(heat, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QCustomPlot* spectra = window->spectraPlot();
    ASSERT_GE(spectra->graphCount(), 1);
    // Only the first digit of the hour is compared. Four days across at most 1200 pixels make a
    // pixel about five minutes or more, so the nearest entry need not be the one at 12:00 exactly.
    EXPECT_TRUE(spectra->graph(0)->name().contains(QStringLiteral("2026-05-02 1")))
        << spectra->graph(0)->name().toStdString();
    MoveCursorTo(400.0);
    EXPECT_NEAR(window->cursor().level, 60.0, 0.1);
    // The colony's reference is laid over it, dashed.
    bool reference = false;
    // Looks through all the graphs for a dashed pen, so the test does not depend on where the
    // reference comes among them.
    for (int i = 0; i < spectra->graphCount(); ++i)
        reference = reference || spectra->graph(i)->pen().style() == Qt::DashLine;
    EXPECT_TRUE(reference);
}

TEST_F(JournalWindowTest, AColonysEventsAreListedAndAClickPicksTheEntriesTheyRestOn) {
    // Kept outside the block below, as the times of these entries are needed again once the window
    // is open. The block itself ends the writer's hold on the journal before the window opens it.
    std::vector<journal::Entry> day;
    {
        auto j = journal::Journal::Open(data.path);
        journal::Query q;
        q.colonies = {"1"};
        q.kind = journal::Kind::Recording;
        q.fromMs = data.DayMs(1);
        q.toMs = data.DayMs(2);
        // Only ids and times are used here, so the spectra need not be loaded.
        q.withMagnitudes = false;
        day = j->Entries(q);
        ASSERT_GE(day.size(), 3u);
        journal::Event e;
        e.colony = "1";
        e.kind = journal::EventKind::Disturbance;
        e.startMs = day[1].timeMs;
        e.endMs = day[2].timeMs;
        e.feature = "total";
        e.explanation = "sudden broadband sound";
        // The event names its entries by id, and it is these two that the window has to pick.
        e.entries = {day[1].id, day[2].id};
        j->AddEvent(e);
    }
    // Opened only now, so the event is already there for the window's first read.
    Open();
    auto* list = window->findChild<QListWidget*>(QStringLiteral("events"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral("disturbance")));
    EXPECT_EQ(list->item(0)->toolTip(), QStringLiteral("sudden broadband sound"));
    list->setCurrentRow(0);
    QCustomPlot* spectra = window->spectraPlot();
    QStringList picked;
    // Dashed curves are references, not picked entries, and would spoil the count. Exactly two
    // must be left: the newest entry, shown when nothing is picked, has to give way.
    for (int i = 0; i < spectra->graphCount(); ++i)
        if (spectra->graph(i)->pen().style() != Qt::DashLine) picked << spectra->graph(i)->name();
    ASSERT_EQ(picked.size(), 2) << picked.join(QStringLiteral(", ")).toStdString();
    for (int k : {1, 2}) {
        const std::string t = journal::FormatTime(day[static_cast<std::size_t>(k)].timeMs);
        // Takes the date (10 characters) and the hour and minute (5 characters from position 11)
        // and joins them with a space, as the graph names have them.
        const QString when = QString::fromStdString(t.substr(0, 10) + " " + t.substr(11, 5));
        EXPECT_TRUE(picked.join(QStringLiteral("|")).contains(when)) << when.toStdString();
    }
}

TEST_F(JournalWindowTest, CsvIsWhatTheCommandLineWrites) {
    Open();
    struct Case {
        QStringList colonies;
        QDate from, to;
        journal::CsvLayout layout;
        QString layoutName;
    };
    // The two cases differ in everything at once: one colony over two days in the wide layout, two
    // colonies over a single day in the long one.
    const Case cases[] = {
        {{QStringLiteral("1")},
         QDate(2026, 5, 1),
         QDate(2026, 5, 2),
         journal::CsvLayout::Wide,
         QStringLiteral("wide")},
        {{QStringLiteral("1"), QStringLiteral("2")},
         QDate(2026, 5, 1),
         QDate(2026, 5, 1),
         journal::CsvLayout::Long,
         QStringLiteral("long")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layoutName.toStdString());
        window->selectColonies(c.colonies);
        window->setDates(c.from, c.to);
        // The export must wait for the read that the new colonies and dates started, or it could
        // still describe the previous case.
        ASSERT_TRUE(window->waitForJournal());
        const QString mine = data.dir.filePath(QStringLiteral("window.csv"));
        const QString theirs = data.dir.filePath(QStringLiteral("command.csv"));
        QString error;
        ASSERT_TRUE(window->exportCsv(mine, c.layout, &error)) << error.toStdString();
        QStringList args = {QStringLiteral("export"),
                            QStringLiteral("--journal"),
                            QString::fromStdString(data.path),
                            QStringLiteral("--from"),
                            c.from.toString(Qt::ISODate),
                            QStringLiteral("--to"),
                            c.to.toString(Qt::ISODate),
                            QStringLiteral("--layout"),
                            c.layoutName,
                            QStringLiteral("--output"),
                            theirs};
        // The option is repeated, once for each colony, in the order in which the window was given
        // them.
        for (const QString& colony : c.colonies)
            args << QStringLiteral("--colony") << colony;
        QProcess command;
        command.start(QStringLiteral(HIVE_ANALYZER_BINARY), args);
        ASSERT_TRUE(command.waitForFinished(30000));
        ASSERT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
        const QByteArray a = Read(mine), b = Read(theirs);
        // Two files that are both empty or hold only a header would be equal too, so a real number
        // of lines is asked for first.
        EXPECT_GT(a.count('\n'), 10);
        // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of two whole
        // files.
        EXPECT_TRUE(a == b) << "window " << a.size() << " bytes, command line " << b.size();
    }
}

TEST_F(JournalWindowTest, CsvToAFolderThatIsNotThereFailsAndSaysSo) {
    Open();
    QString error;
    EXPECT_FALSE(window->exportCsv(data.dir.filePath(QStringLiteral("no/such/x.csv")),
                                   journal::CsvLayout::Wide, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Ctrl+E by the rules of every file the program writes: a device or a pipe
// written in place, a write error told, only the links the kernel would
// follow followed, no predictable temporary.
TEST_F(JournalWindowTest, CsvIsWrittenAsACarefulPlainWriteWould) {
    Open();
    const QString plain = data.dir.filePath(QStringLiteral("plain.csv"));
    ASSERT_TRUE(window->exportCsv(plain, journal::CsvLayout::Wide));
    // The bytes of an ordinary export are the measure for all the targets below. This holds
    // because the selection does not change between the exports.
    const std::string expected = testing_support::WriteTargets::Get(plain.toStdString());
    ASSERT_FALSE(expected.empty());
    for (const auto kind : testing_support::WriteTargets::All()) {
        SCOPED_TRACE(testing_support::WriteTargets::Name(kind));
        // New for each kind, so nothing left by one target can affect the next.
        testing_support::WriteTargets targets;
        std::string why;
        // Some kinds of target cannot be made on every system. Such a kind is skipped with its
        // reason printed, and the others still run.
        if (!targets.Make(kind, "journal.csv", &why)) {
            std::printf("skipped: %s\n", why.c_str());
            continue;
        }
        QString error;
        // Success is not asserted here, since some targets ought to fail. Check() gets the result,
        // the message and the expected bytes and judges them for the kind.
        const bool ok = window->exportCsv(QString::fromStdString(targets.Path("journal.csv")),
                                          journal::CsvLayout::Wide, &error);
        targets.Check(kind, "journal.csv", ok, error.toStdString(), expected);
    }
}

// A plot saved by the same rules as the CSV: a device or a pipe written in
// place, a write error told, only the links the kernel would follow followed.
TEST_F(JournalWindowTest, PlotsAreWrittenAsACarefulPlainWriteWould) {
    Open();
    QCustomPlot* plot = window->spectraPlot();
    const QString plain = data.dir.filePath(QStringLiteral("plain.svg"));
    // An SVG is compared byte for byte with later saves of the same plot, so nothing may change
    // the spectra between here and the end of the loop.
    ASSERT_TRUE(JournalWindow::savePlot(plot, plain));
    const std::string expected = testing_support::WriteTargets::Get(plain.toStdString());
    ASSERT_FALSE(expected.empty());
    for (const auto kind : testing_support::WriteTargets::All()) {
        SCOPED_TRACE(testing_support::WriteTargets::Name(kind));
        testing_support::WriteTargets targets;
        std::string why;
        if (!targets.Make(kind, "spectra.svg", &why)) {
            std::printf("skipped: %s\n", why.c_str());
            continue;
        }
        QString error;
        const bool ok = JournalWindow::savePlot(
            plot, QString::fromStdString(targets.Path("spectra.svg")), &error);
        targets.Check(kind, "spectra.svg", ok, error.toStdString(), expected);
    }
}

TEST_F(JournalWindowTest, PlotsAreSavedAsPngSvgAndPdf) {
    Open();
    for (QCustomPlot* plot : {window->heatPlot(), window->spectraPlot(), window->trendsPlot()}) {
        for (const QString& suffix :
             {QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("pdf")}) {
            // The plot's object name and the suffix make up the file name, so no save overwrites
            // another. The suffix is also all that tells savePlot() which format to write.
            const QString path = data.dir.filePath(plot->objectName() + QLatin1Char('.') + suffix);
            QString error;
            ASSERT_TRUE(JournalWindow::savePlot(plot, path, &error)) << error.toStdString();
            const QByteArray bytes = Read(path);
            SCOPED_TRACE(path.toStdString());
            // The content is checked and not just the name: the PNG has to decode, and the other
            // two must carry the mark of their format.
            if (suffix == QStringLiteral("png")) {
                const QImage img = QImage::fromData(bytes);
                EXPECT_EQ(img.width(), plot->width() * 2); // sharp on a HiDPI screen and in print
            } else if (suffix == QStringLiteral("svg")) {
                EXPECT_TRUE(bytes.contains("<svg"));
            } else {
                EXPECT_TRUE(bytes.startsWith("%PDF"));
            }
        }
    }
    QString error;
    // An unknown suffix is refused instead of falling back to some format, and the message names a
    // format that would work.
    EXPECT_FALSE(JournalWindow::savePlot(window->heatPlot(),
                                         data.dir.filePath(QStringLiteral("x.gif")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("PNG")));
}

TEST_F(JournalWindowTest, AnEntryWrittenWhileTheWindowIsOpenAppears) {
    Open();
    // The new entry falls on 5 May, a day after the dates set by Open(), so the period has to be
    // open-ended for it to be taken in.
    window->setPeriod(Period::All);
    ASSERT_TRUE(window->waitForJournal());
    const std::size_t before = window->entryCount();
    // Another writer, as a monitor would be.
    auto writer = journal::Journal::Open(data.path);
    const std::int64_t at = data.DayMs(4) + 3600'000;
    writer->Append(ToneEntry("1", at, 450.0));
    writer->Append(ToneEntry("2", at, 450.0)); // not selected: not taken
    // Runs the event loop so that the window's own polling finds the entry, with three poll
    // intervals allowed. Exactly one more entry also shows that colony 2's was left out.
    QTRY_COMPARE_WITH_TIMEOUT(window->entryCount(), before + 1, 3 * JournalWindow::kPollMs);
    // Taken after the wait, because the new entry changes the grid: its end has to move out to
    // cover 5 May.
    const HeatGrid& g = window->grid(0);
    EXPECT_NEAR(HottestHz(g, at), 450.0, kHzPerBin / 2);
    EXPECT_GE(g.fromMs + g.columns * g.columnMs, at);
    // Nothing was picked, so the spectra move on to the newest entry by themselves.
    EXPECT_TRUE(
        window->spectraPlot()->graph(0)->name().contains(QStringLiteral("2026-05-05 01:00")));
}

TEST_F(JournalWindowTest, SeveralColoniesEachGetAHeatMap) {
    Open();
    window->selectColonies({QStringLiteral("1"), QStringLiteral("2")});
    ASSERT_TRUE(window->waitForJournal());
    ASSERT_EQ(window->heatMapCount(), 2);
    // The maps follow the order of the selection, so grid 1 is colony 2 with its 500 Hz. Checking
    // both shows that the colonies are not swapped or mixed.
    EXPECT_NEAR(HottestHz(window->grid(1), data.DayMs(0) + 43'200'000), 500.0, kHzPerBin / 2);
    EXPECT_NEAR(HottestHz(window->grid(0), data.DayMs(0) + 43'200'000), 300.0, kHzPerBin / 2);
}

TEST(JournalWindowNoJournal, AJournalNotYetWrittenIsWaitedFor) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("journal.sqlite")).toStdString();
    JournalWindow window(path, QStringLiteral("3"));
    // The file does not exist yet. Waiting must still succeed, with the status naming the path and
    // no heat map made.
    ASSERT_TRUE(window.waitForJournal());
    EXPECT_TRUE(window.statusText().contains(QString::fromStdString(path)));
    EXPECT_EQ(window.heatMapCount(), 0);
    auto j = journal::Journal::Open(path);
    j->Append(ToneEntry("3", *journal::ParseTime("2026-05-01"), 300.0));
    // Polled by hand, so the test need not wait for the timer. The colony asked for at the start
    // has to be selected still, although it was unknown until now.
    window.poll();
    ASSERT_TRUE(window.waitForJournal());
    EXPECT_EQ(window.selectedColonies(), QStringList{QStringLiteral("3")});
    EXPECT_EQ(window.entryCount(), 1u);
}

} // namespace

namespace {

// Czech by default, English under --language en, as the rest of the program.
TEST(JournalWindowLanguage, EnglishWhenTheProgramSpeaksIt) {
    ToneJournal data;
    struct Case {
        cli::Language language;
        QString title, period, cursor;
    };
    const Case cases[] = {
        {cli::Language::Czech, QStringLiteral("Deník včelstev"), QStringLiteral("&Období"),
         QStringLiteral("Kurzor")},
        {cli::Language::English, QStringLiteral("Colony journal"), QStringLiteral("&Period"),
         QStringLiteral("Cursor")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Installed before the window is made, so that its title, menus and cursor text are all
        // built in that language.
        cli::InstallLanguage(c.language);
        JournalWindow w(data.path, QStringLiteral("1"));
        ASSERT_TRUE(w.waitForJournal());
        EXPECT_EQ(w.windowTitle(), c.title);
        QStringList menus;
        for (QAction* a : w.menuBar()->actions())
            menus << a->text();
        EXPECT_TRUE(menus.contains(c.period)) << menus.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(w.cursorText().startsWith(c.cursor)) << w.cursorText().toStdString();
    }
    // The language belongs to the whole process, so the default is put back for the tests that run
    // after this one.
    cli::InstallLanguage(cli::Language::Czech);
}

} // namespace

namespace {

// Starts the program without waiting for it; the caller owns the process and has to wait for it or
// end it.
QProcess* StartJournalCommand(const QStringList& args) {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Draws without a display, so the command can run on a machine that has no screen.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(HIVE_ANALYZER_BINARY), QStringList{QStringLiteral("journal")} + args);
    return p;
}

// `hive-analyzer journal`: what it cannot show is told at once; a journal it
// can show keeps the window up until it is closed.
TEST(JournalCommand, RefusesWhatItCannotShowAndShowsWhatItCan) {
    ToneJournal data;
    struct Case {
        QStringList args;
        const char* message;
    };
    // The messages are compared as UTF-8 bytes. The same stray argument comes twice, to show that
    // --language applies to the error message as well.
    const Case cases[] = {
        {{QStringLiteral("--journal"), QStringLiteral("off")}, "--journal off"},
        {{QStringLiteral("--language"), QStringLiteral("xx")}, "xx"},
        {{QStringLiteral("extra")}, "neočekávaný argument „extra“"},
        {{QStringLiteral("extra"), QStringLiteral("--language"), QStringLiteral("en")},
         "unexpected argument \"extra\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::unique_ptr<QProcess> p(StartJournalCommand(c.args));
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 1);
        EXPECT_TRUE(p->readAllStandardError().contains(c.message));
    }
    std::unique_ptr<QProcess> p(StartJournalCommand(
        {QStringLiteral("--data-dir"), data.dir.path(), QStringLiteral("--colony"),
         QStringLiteral("1"), QStringLiteral("--language"), QStringLiteral("en")}));
    ASSERT_TRUE(p->waitForStarted(5000));
    // Here running out of time is the success: after three seconds the window must still be up.
    // The error output is read only if the program ended early.
    EXPECT_FALSE(p->waitForFinished(3000)) << p->readAllStandardError().toStdString();
    // Asks the program to close instead of killing it, and it has to obey within five seconds.
    p->terminate();
    EXPECT_TRUE(p->waitForFinished(5000));
}

} // namespace

namespace {

// `hive-analyzer journal --journal URL`: neither its status, its title nor an
// export's message shows a piece of the URL's password.
TEST(JournalWindowPasswords, NoPieceOfTheURLsPasswordIsShown) {
    QTemporaryDir dir;
    for (const auto& c : testing_support::UrlsWithPasswords()) {
        SCOPED_TRACE(c.what);
        JournalWindow window(c.url, QStringLiteral("1"));
        // Makes the window try the URL now, so that whatever the attempt reports is in the status
        // before it is examined.
        window.poll();
        ASSERT_TRUE(window.waitForJournal());
        QString error;
        EXPECT_FALSE(window.exportCsv(dir.filePath(QStringLiteral("out.csv")),
                                      journal::CsvLayout::Wide, &error));
        // An empty status would pass the search for the password without proving anything.
        EXPECT_FALSE(window.statusText().isEmpty());
        for (const QString& shown : {window.statusText(), window.windowTitle(), error})
            EXPECT_FALSE(shown.contains(QLatin1String(testing_support::kSecret)))
                << shown.toStdString();
    }
}

} // namespace

// New bands are read for every entry, those without their levels kept too;
// until they are read, the trends go on showing the old bands under their
// own names, never old levels under the new names.
TEST_F(JournalWindowTest, NewBandsAreReadForEveryEntryAndNamedAsRead) {
    // Lowers the number of entries whose levels are kept to 10, so colony 1's 288 entries are far
    // beyond it. It has to be in place before the window reads.
    const rt::ScopedStandIn kept(journalwindow::seams::KeptLevels, [] { return std::size_t{10}; });
    Open();
    window->selectColonies({QStringLiteral("1")});
    ASSERT_TRUE(window->waitForJournal());
    // Finds a trend by its legend name, or gives null. The names have an en dash between the
    // frequencies, while setBands() is given a plain hyphen.
    const auto graphNamed = [&](const QString& name) -> QCPGraph* {
        for (int i = 0; i < window->trendsPlot()->graphCount(); ++i)
            if (window->trendsPlot()->graph(i)->name() == name)
                return window->trendsPlot()->graph(i);
        return nullptr;
    };
    ASSERT_NE(graphNamed(QStringLiteral("100–300 Hz")), nullptr);
    ASSERT_TRUE(window->setBands(QStringLiteral("350-450")));
    // No event loop has run since setBands(), so the new levels cannot have been shown yet and the
    // old name has to be there still.
    EXPECT_NE(graphNamed(QStringLiteral("100–300 Hz")), nullptr);
    EXPECT_EQ(graphNamed(QStringLiteral("350–450 Hz")), nullptr);
    ASSERT_TRUE(window->waitForJournal());
    EXPECT_EQ(graphNamed(QStringLiteral("100–300 Hz")), nullptr);
    QCPGraph* band = graphNamed(QStringLiteral("350–450 Hz"));
    ASSERT_NE(band, nullptr);
    auto j = journal::Journal::Open(data.path, journal::OpenMode::ReadOnly);
    journal::Query q;
    q.colonies = {"1"};
    q.kind = journal::Kind::Recording;
    const auto entries = j->Entries(q);
    // Three days with entries, 96 a day at one each 15 minutes: 288. The empty day adds none.
    ASSERT_EQ(entries.size(), 3u * 96u);
    int levels = 0;
    for (const auto& e : entries) {
        // findBegin() gives the first point at or after the time, so the key is compared too;
        // otherwise a missing entry would be checked against its neighbour. Both keys come from
        // the same division, so they can be equal exactly.
        const auto it = band->data()->findBegin(e.timeMs / 1000.0, false);
        ASSERT_NE(it, band->data()->constEnd());
        ASSERT_EQ(it->key, e.timeMs / 1000.0);
        // Exact equality is right, as the expected level comes from the same calculation on the
        // stored spectrum, with the bin width of that entry.
        EXPECT_EQ(it->value, BandLevelDb(e.magnitudes, TrueHzPerBin(e), {350.0, 450.0}))
            << e.timeMs;
        ++levels;
    }
    EXPECT_EQ(levels, 3 * 96);
}

// A selection beyond the entries whose levels the window keeps: the heat maps
// are what the entries held whole would give, bit for bit; the trends still
// have every entry's band levels; a picked entry's levels are read for the
// spectra; and a zoom shows each entry in a column of its own.
TEST_F(JournalWindowTest, ALongSelectionKeepsFewLevelsAndLosesNoDetail) {
    const rt::ScopedStandIn kept(journalwindow::seams::KeptLevels, [] { return std::size_t{10}; });
    Open();
    window->selectColonies({QStringLiteral("1"), QStringLiteral("2")});
    ASSERT_TRUE(window->waitForJournal());
    ASSERT_EQ(window->heatMapCount(), 2);
    auto j = journal::Journal::Open(data.path, journal::OpenMode::ReadOnly);
    // The start of the first day and the end of the last, the same span that Open() set in the
    // window. Other bounds would give a grid with other columns.
    const std::int64_t from = *PeriodBound("2026-05-01", false);
    const std::int64_t to = *PeriodBound("2026-05-04", true);
    for (int c = 0; c < 2; ++c) {
        journal::Query q;
        q.colonies = {std::to_string(c + 1)};
        q.kind = journal::Kind::Recording;
        q.fromMs = from;
        q.toMs = to;
        std::vector<EntryLevels> whole;
        for (const auto& e : j->Entries(q))
            whole.push_back(LevelsOf(e));
        // The pointers are collected only once the vector is full: a push_back() may move its
        // elements and leave earlier pointers dangling.
        std::vector<const EntryLevels*> ptrs;
        for (const auto& e : whole)
            ptrs.push_back(&e);
        const HeatGrid expected = BuildHeatGrid(ptrs, from, to, 2000);
        const HeatGrid& g = window->grid(c);
        EXPECT_EQ(g.fromMs, expected.fromMs);
        EXPECT_EQ(g.columnMs, expected.columnMs);
        EXPECT_EQ(g.rows, expected.rows);
        // The grids hold NaN in their gaps, and NaN never equals itself, so comparing the vectors
        // with == would fail even for identical ones.
        EXPECT_TRUE(testing_support::SameLevels(g.values, expected.values)) << "colony " << c + 1;
    }
    // Every entry of colony 1 in the first band's trend, none without a level.
    // (Several colonies: the legend's key-only graphs come first; the series are named.)
    QCPGraph* band = nullptr;
    for (int i = 0; i < window->trendsPlot()->graphCount(); ++i)
        if (window->trendsPlot()->graph(i)->name() == QStringLiteral("1: 100–300 Hz"))
            band = window->trendsPlot()->graph(i);
    ASSERT_NE(band, nullptr);
    int levels = 0;
    for (auto it = band->data()->constBegin(); it != band->data()->constEnd(); ++it)
        levels += std::isnan(it->value) ? 0 : 1;
    EXPECT_EQ(levels, 3 * 96);
    // An entry of the middle of 05-02, picked: its levels come from the journal.
    ASSERT_TRUE(window->pickNearest(0, data.DayMs(1) + 43'200'000));
    // Only a few entries' levels are kept, so the pick may start another read, and the spectrum
    // can be relied on only when that is done.
    ASSERT_TRUE(window->waitForJournal());
    bool shown = false;
    for (int i = 0; i < window->spectraPlot()->graphCount(); ++i)
        shown = shown || window->spectraPlot()->graph(i)->name().contains(
                             QStringLiteral("2026-05-02 12:00"));
    EXPECT_TRUE(shown);
    // Three hours of 05-02: twelve entries, each a column of its own, with its 400 Hz.
    const std::int64_t zoomFrom = data.DayMs(1) + 6 * 3600'000;
    window->showTimeRange(zoomFrom, zoomFrom + 3 * 3600'000);
    ASSERT_TRUE(window->waitForJournal());
    const HeatGrid& z = window->grid(0);
    // The zoomed grid begins exactly at the time asked for, and three hours at 15 minutes a column
    // make the twelve columns.
    EXPECT_EQ(z.fromMs, zoomFrom);
    EXPECT_EQ(z.columnMs, kSpacingMs);
    ASSERT_EQ(z.columns, 12);
    // The start of each column is passed as the time, and HottestHz() divides it back to the same
    // column, so all twelve are visited.
    for (int col = 0; col < z.columns; ++col)
        EXPECT_NEAR(HottestHz(z, z.fromMs + col * z.columnMs), 400.0, kHzPerBin / 2);
    // The view has to move along with the data. The axis is in seconds, so the tolerance is one
    // millisecond.
    EXPECT_NEAR(window->heatMap(0)->keyAxis()->range().lower, zoomFrom / 1000.0, 1e-3);
}
