/*
 * Keeps the window in step with a journal read on another thread. User actions and timers set
 * wishes (reloadWanted_, zoomWanted_, levelsWanted_), ask() turns the most pressing one into a
 * request, and answered() puts the result into data_, grids_ and eventList_, redraws, and asks
 * again for whatever came up meanwhile. An answer is checked against the present selection
 * (asked_), dataVersion_ or zoom_ before it replaces what is shown, because the user may have
 * moved on. grids_ holds the heat maps drawn; while a zoom's maps are shown, coarse_ holds those
 * of the whole period, so that leaving the zoom needs no reading.
 */
#include "journalwindow/journal_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "journaltext/journal_text.h"
#include "journalwindow/event_mark.h"
#include "journalwindow/journal_window_internal.h"

namespace journalwindow {

// The order matters: buildUi() makes the widgets the rest works on, and the reader and the timers
// must exist before the closing reload(), which posts the first request. wanted_ keeps the colony
// asked for until a colony list that contains it arrives.
JournalWindow::JournalWindow(std::string location, const QString& colony, QWidget* parent)
    : QMainWindow(parent), location_(std::move(location)), wanted_(colony.trimmed()) {
    // Closing hides the window and leaves the object alive, so its lifetime stays with whoever
    // made it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(tr("Deník včelstev"));
    buildUi();
    buildMenus();
    resize(1200, 820);
    reader_ = std::make_unique<JournalReader>(location_,
                                              [this](ReadAnswer& answer) { answered(answer); });
    timer_ = new QTimer(this);
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, &JournalWindow::poll);
    timer_->start();
    // Started by ask() and stopped by answered(), so it fires when one request has gone kSilentMs
    // without an answer.
    silence_ = new QTimer(this);
    silence_->setSingleShot(true);
    silence_->setInterval(kSilentMs);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &JournalWindow::timeSettled);
    widen_ = new QTimer(this);
    widen_->setSingleShot(true);
    widen_->setInterval(kSettleMs);
    connect(widen_, &QTimer::timeout, this, &JournalWindow::widthSettled);
    heat_->installEventFilter(this);
    // The request stays outstanding: inFlight_ is still set and no second one is posted.
    // troubleShown_ makes the next good answer put the summary back over this message.
    connect(silence_, &QTimer::timeout, this, [this] {
        troubleShown_ = true;
        showStatus(tr("Deník %1 neodpovídá… Okno ukazuje, co už načetlo, a zkouší to dál.")
                       .arg(QString::fromStdString(journal::DescribeLocation(location_))));
    });
    reload();
}

// The reader's thread is not waited for: one held by a journal that does not
// answer ends on its own.
JournalWindow::~JournalWindow() = default;

void JournalWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&Soubor"));
    QAction* wide = file->addAction(tr("Export do &CSV…"), this,
                                    [this] { askExportCsv(journal::CsvLayout::Wide); });
    wide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    QAction* longer = file->addAction(tr("Export do CSV po &řádcích…"), this,
                                      [this] { askExportCsv(journal::CsvLayout::Long); });
    longer->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    file->addSeparator();
    file->addAction(tr("Uložit &tepelnou mapu…"), QKeySequence(Qt::CTRL | Qt::Key_H), this,
                    [this] { askSavePlot(heat_, QStringLiteral("heatmap")); });
    file->addAction(tr("Uložit &spektra…"), QKeySequence(Qt::CTRL | Qt::Key_G), this,
                    [this] { askSavePlot(spectra_, QStringLiteral("spectra")); });
    file->addAction(tr("Uložit t&rendy…"), QKeySequence(Qt::CTRL | Qt::Key_T), this,
                    [this] { askSavePlot(trends_, QStringLiteral("trends")); });
    file->addSeparator();
    file->addAction(tr("&Zavřít"), QKeySequence(Qt::CTRL | Qt::Key_W), this, &QWidget::close);

    QMenu* when = menuBar()->addMenu(tr("&Období"));
    const QString names[] = {tr("Poslední &den"), tr("Poslední &týden"), tr("Poslední &měsíc"),
                             tr("&Vše"), tr("Mezi &daty")};
    // The index serves as the position in names, the Period value and the offset of the digit key,
    // so names must stand in the order of the Period values. The last one, i = 4, gets Ctrl+5.
    for (int i = 0; i < 5; ++i) {
        when->addAction(names[i], QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)),
                        this, [this, i] {
                            setPeriod(static_cast<Period>(i));
                            // After setPeriod(), which enables the field: a disabled widget cannot
                            // take the focus.
                            if (i == static_cast<int>(Period::Dates)) fromEdit_->setFocus();
                        });
    }
    QMenu* view = menuBar()->addMenu(tr("&Zobrazení"));
    view->addAction(tr("&Obnovit zobrazení"), QKeySequence(Qt::CTRL | Qt::Key_0), this,
                    &JournalWindow::resetView);
}

// windowHandle() is null until the native window exists, hence the connection here and not in the
// constructor. followsScreen_ keeps repeated hiding and showing from connecting again.
void JournalWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!followsScreen_ && windowHandle()) {
        followsScreen_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &JournalWindow::matchScreen);
    }
    matchScreen();
}

// Plots drawn at the screen's own pixel density, so they stay sharp on HiDPI.
void JournalWindow::matchScreen() {
    const double ratio = devicePixelRatioF();
    for (QCustomPlot* p : {heat_, spectra_, trends_})
        if (p->bufferDevicePixelRatio() != ratio) {
            p->setBufferDevicePixelRatio(ratio);
            p->replot();
        }
}

void JournalWindow::showStatus(const QString& text) {
    status_->setText(text);
}

QString JournalWindow::statusText() const {
    return status_->text();
}

void JournalWindow::ShowNotice(const QString& line) {
    notice_->setText(line);
}

QString JournalWindow::noticeText() const {
    return notice_->text();
}

// The list as the journal gave it, the selection kept; a selection the list
// changes is read anew.
void JournalWindow::showColonyList(const std::vector<journal::ColonySummary>& list) {
    // Taken before the list is rebuilt, for the comparison at the end. A colony that is gone, or a
    // changed order of the selected ones, counts as another selection.
    const QStringList before = selectedColonies();
    QStringList selected = selectedColonies();
    // The colony may be given by name or by number: "7" finds a colony named 7 or one with
    // colonyNumber 7. Once found, wanted_ is emptied, so a selection the user clears later does
    // not come back.
    if (selected.isEmpty() && !wanted_.isEmpty()) {
        for (const auto& c : list)
            if (QString::fromStdString(c.colony) == wanted_ ||
                (c.colonyNumber && QString::number(*c.colonyNumber) == wanted_)) {
                selected = {QString::fromStdString(c.colony)};
                wanted_.clear();
            }
    }
    // The first colony is chosen by default just while the tree is still empty and no wanted
    // colony is outstanding. Later an empty selection is the user's own and is left alone.
    if (selected.isEmpty() && wanted_.isEmpty() && !list.empty() &&
        colonies_->topLevelItemCount() == 0)
        selected = {QString::fromStdString(list.front().colony)};
    // Marks the changes of selection up to the reset below as made by the code and not by the
    // user.
    updatingList_ = true;
    colonies_->clear();
    for (const auto& c : list) {
        auto* item = new QTreeWidgetItem(colonies_);
        item->setText(0, QString::fromStdString(c.colony));
        item->setText(1, QString::number(c.entryCount));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, TimeText(c.firstMs));
        item->setText(3, TimeText(c.lastMs));
        if (selected.contains(item->text(0))) item->setSelected(true);
    }
    updatingList_ = false;
    // Picks hold indexes into data_, which follows the selection, so they mean nothing for another
    // one. The wish is just noted here: answered() sees it, drops the data of the answer at hand
    // and asks at its end. That is how the first start works: the first reload brings the list,
    // the second the entries.
    if (selectedColonies() != before) {
        picked_.clear();
        reloadWanted_ = true;
    }
}

void JournalWindow::selectColonies(const QStringList& colonies) {
    updatingList_ = true;
    colonies_->clearSelection();
    for (int i = 0; i < colonies_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = colonies_->topLevelItem(i);
        if (colonies.contains(item->text(0))) item->setSelected(true);
    }
    updatingList_ = false;
    picked_.clear();
    reload();
}

// The names come in the order of the list, top to bottom. Requests carry them in this order and
// the answer's data follows it, so comparisons with asked_ are comparisons of order too.
QStringList JournalWindow::selectedColonies() const {
    QStringList out;
    for (int i = 0; i < colonies_->topLevelItemCount(); ++i)
        if (colonies_->topLevelItem(i)->isSelected()) out << colonies_->topLevelItem(i)->text(0);
    return out;
}

// Reads again even when the period is the same as before, as the day, week and month are counted
// back from the present moment.
void JournalWindow::setPeriod(Period period) {
    period_ = period;
    periodBox_->setCurrentIndex(static_cast<int>(period));
    fromEdit_->setEnabled(period == Period::Dates);
    toEdit_->setEnabled(period == Period::Dates);
    reload();
}

// Dates given the wrong way round are swapped. from_ and to_ must be set before setPeriod(), whose
// reload builds its query from them.
void JournalWindow::setDates(const QDate& from, const QDate& to) {
    from_ = std::min(from, to);
    to_ = std::max(from, to);
    fromEdit_->setDate(from_);
    toEdit_->setDate(to_);
    setPeriod(Period::Dates);
}

void JournalWindow::setDecibels(bool on) {
    decibels_ = on;
    if (decibelBox_->isChecked() != on) decibelBox_->setChecked(on);
    drawSpectra();
}

// Text that does not parse returns false and changes nothing. Accepted text is written back to the
// field in the form FormatBands gives it.
bool JournalWindow::setBands(const QString& text) {
    const auto bands = ParseBands(text.toStdString());
    if (!bands) return false;
    bands_ = *bands;
    bandsEdit_->setText(QString::fromStdString(FormatBands(bands_)));
    // Every entry's band levels are read with it: read again for the new bands.
    if (data_.empty())
        shownBands_ = bands_;
    else if (shownBands_ != bands_)
        reload();
    return true;
}

// Built anew for each request, so the lower bound of the day, week and month moves with the clock.
// A bound left unset does not limit the reading: the whole journal sets neither, and the rolling
// periods set no end.
journal::Query JournalWindow::selectionQuery() const {
    journal::Query q;
    for (const QString& c : selectedColonies())
        q.colonies.push_back(c.toStdString());
    const std::int64_t now = journal::NowMs();
    switch (period_) {
    case Period::Day:
        q.fromMs = now - kDayMs;
        break;
    case Period::Week:
        q.fromMs = now - 7 * kDayMs;
        break;
    case Period::Month:
        // A month is a fixed 30 days, not a calendar month.
        q.fromMs = now - 30 * kDayMs;
        break;
    case Period::All:
        break;
    case Period::Dates:
        q.fromMs = PeriodBound(from_.toString(Qt::ISODate).toStdString(), false);
        q.toMs = PeriodBound(to_.toString(Qt::ISODate).toStdString(), true);
        break;
    }
    return q;
}

// The wish is noted before ask(), which does nothing while a request is out; answered() then
// discards the outdated answer and sends the reload.
void JournalWindow::reload() {
    reloadWanted_ = true;
    // Another selection or period: its whole range first.
    showCoarse();
    // With no colony selected the plots are emptied at once, without waiting for the journal. The
    // new version number makes an answer still under way for the old data count as outdated. The
    // request that follows reads the colony list alone.
    if (selectedColonies().isEmpty() && !data_.empty()) {
        data_.clear();
        ++dataVersion_;
        rebuildPlots();
    }
    ask();
}

// No more columns than the heat maps have device pixels across: more are
// never seen, and a zoom asks again for the detail of the range shown.
int JournalWindow::heatColumns() const {
    // The widget's width is in logical units, so it is multiplied by the pixel ratio: 800 units at
    // 1.5 give 1200 columns, if the limits allow as many. The lower limit also covers a widget
    // that has no real width yet.
    const double pixels = heat_->width() * heat_->devicePixelRatioF();
    return std::clamp(static_cast<int>(std::ceil(pixels)), kMinColumns, kMaxColumns);
}

// ask() picks the kind: a plain look for additions if nothing else is waiting, a full reload after
// a failed reading.
void JournalWindow::poll() {
    ask();
}

// One request at a time: while the journal has not answered, what changes
// waits for the answer, and the window goes on with what it has.
void JournalWindow::ask() {
    // Nothing is lost by leaving here: the wishes stay set and answered() ends by asking again.
    if (inFlight_) return;
    ReadRequest request;
    request.bands = bands_;
    request.maxColumns = heatColumns();
    request.keptLevels = keptLevels_;
    // Picked entries keep their levels even in a selection too long to keep them for all, so the
    // spectra can still be drawn after a reload.
    for (const auto& [c, id] : picked_)
        request.keep.push_back(id);
    // A reload goes first since it replaces what a zoom or a picked entry would be read for.
    // readOnce_ is false before the first good answer and after an error, so a failed reload is
    // repeated although its flag was cleared on posting.
    if (reloadWanted_ || !readOnce_) {
        request.kind = ReadRequest::Kind::Reload;
        request.query = selectionQuery();
        asked_ = request.query.colonies;
        reloadWanted_ = false;
    } else if (zoomWanted_) {
        ++detailRequests_;
        request.kind = ReadRequest::Kind::Columns;
        request.query = selectionQuery();
        // zoom_ is set whenever zoomWanted_ is: the two are raised together and showCoarse() drops
        // them together. Raising the flag alone would break this line.
        request.fromMs = zoom_->first;
        request.toMs = zoom_->second;
        asked_ = request.query.colonies;
        zoomWanted_ = false;
    } else if (!levelsWanted_.empty()) {
        // The entry is found by colony and time, in a range one millisecond long: an entry at 5000
        // is asked for with the bounds 5000 and 5001. One entry is taken per request; the others
        // wait for the following rounds.
        const auto [colony, timeMs] = levelsWanted_.front();
        levelsWanted_.erase(levelsWanted_.begin());
        request.kind = ReadRequest::Kind::Levels;
        request.query.colonies = {colony};
        request.query.kind = journal::Kind::Recording;
        request.query.fromMs = timeMs;
        request.query.toMs = timeMs + 1;
    } else {
        request.kind = ReadRequest::Kind::Poll;
        request.query = selectionQuery();
        request.query.afterId = lastId_;
        asked_ = request.query.colonies;
    }
    // Compared in answered(): if data_ was emptied or replaced in between, the answer no longer
    // fits it.
    askedVersion_ = dataVersion_;
    inFlight_ = true;
    silence_->start();
    reader_->post(std::move(request));
}

// Runs on the window's thread. The list is taken in first, as it may change the selection; the
// branch for the kind then decides whether the rest still fits; what is wanted by the end is asked
// for in the last line.
void JournalWindow::answered(ReadAnswer& a) {
    inFlight_ = false;
    silence_->stop();
    if (a.error) {
        // Makes the next request a full reload, whatever was being read when the error came.
        readOnce_ = false;
        troubleShown_ = true;
        // What was shown stays; the next look tries again.
        if (a.error->reason() == journal::Error::Reason::NotFound)
            showStatus(tr("Deník %1 zatím neexistuje; okno čeká, až do něj někdo zapíše.")
                           .arg(QString::fromStdString(journal::DescribeLocation(location_))));
        else
            showStatus(journaltext::Sentence(journaltext::ErrorText(*a.error)));
        // Leaves without asking, so the retry waits for the poll timer; a journal that fails at
        // once would otherwise be asked over and over without a pause.
        return;
    }
    // Worked out before readOnce_ is set, so the summary can replace a trouble message even if the
    // answer brings nothing new.
    const bool recovered = !readOnce_ || troubleShown_;
    readOnce_ = true;
    description_ = a.description;
    if (a.colonies) showColonyList(*a.colonies);
    const QStringList names = selectedColonies();
    std::vector<std::string> selection;
    for (const QString& n : names)
        selection.push_back(n.toStdString());
    if (a.kind == ReadRequest::Kind::Columns) {
        // A zoom: the heat maps of the shown range, if it is still the one shown.
        if (!reloadWanted_ && !zoomWanted_ && selection == asked_ &&
            a.data.size() == grids_.size() && zoom_ &&
            *zoom_ == std::pair<std::int64_t, std::int64_t>(a.fromMs, a.toMs)) {
            // The period's maps are put aside at the first zoom. On a zoom within a zoom coarse_
            // is already filled and grids_ holds just detail, which must not overwrite it.
            if (coarse_.empty()) coarse_ = std::move(grids_);
            grids_.resize(a.data.size());
            for (std::size_t i = 0; i < a.data.size(); ++i)
                grids_[i] = std::move(a.data[i].grid);
            // Into the maps shown: a drag or a box zoom under way goes on.
            fillHeatMaps();
        }
    } else if (a.kind == ReadRequest::Kind::Levels) {
        // Matched by id, so no check of selection or version is needed: if the entry is no longer
        // held, nothing matches. Recordings alone are searched, as pickNearest() chooses from
        // these.
        for (const EntryLevels& e : a.fresh)
            for (auto& d : data_)
                for (auto& x : d.entries)
                    if (x.id == e.id) x.levelDb = e.levelDb;
        drawSpectra();
    } else if (a.kind == ReadRequest::Kind::Reload || a.reloaded) {
        // An outdated answer is dropped whole, never mixed with the present data. If the selection
        // changed meanwhile, reloadWanted_ is set and the last line of the method asks again.
        if (!reloadWanted_ && selection == asked_ && askedVersion_ == dataVersion_) {
            // What the journal grew by keeps the zoom; another selection or period does not.
            const bool keepView = a.kind == ReadRequest::Kind::Poll;
            data_ = std::move(a.data);
            shownBands_ = a.bands;
            eventList_ = a.events;
            showEvents();
            std::vector<HeatGrid> period;
            // The maps move out of data_ into a list of their own with the same indexes, so that a
            // zoom can exchange them without touching the entries.
            for (auto& d : data_) {
                period.push_back(std::move(d.grid));
                d.grid = {};
            }
            if (keepView && zoom_ && !coarse_.empty() && coarse_.size() == period.size()) {
                coarse_ = std::move(period); // the zoom's stay until it is read again
            } else {
                // Also the way for a zoom whose maps have not arrived yet: coarse_ is empty, so
                // the period's maps are drawn until the detail comes. A reload forgets the zoom.
                grids_ = std::move(period);
                coarse_.clear();
                if (!keepView) {
                    zoom_.reset();
                    zoomWanted_ = false;
                }
            }
            // Must be set before rebuildPlots(), which takes the limits of the time axis from it
            // by way of periodRange().
            range_ = {a.fromMs, a.toMs};
            // clear() keeps the memory of the former selection, perhaps a much longer one; it is
            // given back before the exact amount is reserved.
            seen_.clear();
            seen_.shrink_to_fit();
            std::size_t count = 0;
            for (const auto& d : data_)
                count += d.entries.size();
            seen_.reserve(count);
            // Starts from the largest id in the whole journal, not in the selection, so the next
            // poll does not go over other colonies' entries again.
            lastId_ = a.lastId;
            for (const auto& d : data_)
                for (const auto& e : d.entries) {
                    seen_.push_back(e.id);
                    lastId_ = std::max(lastId_, e.id);
                }
            // The entries are in order of time, which need not be the order of ids; the binary
            // search in the poll branch needs ids in ascending order.
            std::sort(seen_.begin(), seen_.end());
            ++dataVersion_;
            rebuildPlots(keepView);
            showSummary();
            // A zoom stays where it was, at the new entries.
            if (zoom_) {
                zoomWanted_ = true;
                ask();
            }
        }
    } else if (!reloadWanted_ && askedVersion_ == dataVersion_) {
        bool added = false;
        for (const EntryLevels& e : a.fresh) {
            lastId_ = std::max(lastId_, e.id);
            // Skips an entry already held and otherwise gives the place where seen_ stays sorted,
            // so no second sort is needed.
            const auto place = std::lower_bound(seen_.begin(), seen_.end(), e.id);
            if (place != seen_.end() && *place == e.id) continue;
            seen_.insert(place, e.id);
            for (auto& d : data_) {
                if (d.colony != e.colony) continue;
                if (e.kind == journal::Kind::Reference) {
                    d.reference = e;
                    d.references.push_back(e);
                } else {
                    // Keeps the recordings in order of time even if one with an older time was
                    // added late: a new 20 among 10, 20, 30 goes between 20 and 30. pickNearest()
                    // and periodRange() depend on this order.
                    const auto at = std::upper_bound(
                        d.entries.begin(), d.entries.end(), e.timeMs,
                        [](std::int64_t t, const EntryLevels& x) { return t < x.timeMs; });
                    d.entries.insert(at, e);
                }
                added = true;
            }
        }
        // Moves past entries the selection left out as well, so the next poll begins after them.
        lastId_ = std::max(lastId_, a.lastId);
        // An event written, extended or replaced without a new entry.
        const bool eventsChanged = a.eventsRead && a.events != eventList_;
        if (eventsChanged) {
            eventList_ = std::move(a.events);
            showEvents();
        }
        // New entries can change the period, so everything is rebuilt with the view kept. Changed
        // events alone need just their marks and the trends.
        if (added) {
            rebuildPlots(true);
        } else if (eventsChanged) {
            drawMarks();
            drawTrends();
        }
        if (recovered || added) showSummary();
    }
    if (reloadWanted_ || zoomWanted_ || !levelsWanted_.empty()) ask();
}

void JournalWindow::showSummary() {
    troubleShown_ = false;
    if (selectedColonies().isEmpty()) {
        showStatus(tr("Vyberte včelstvo v seznamu."));
        return;
    }
    showStatus(
        tr("%1 – počet záznamů: %2").arg(QString::fromStdString(description_)).arg(entryCount()));
}

// Counts the settle and widen timers too: either may be about to ask for something, so without
// them a wait could end just before the request is made.
bool JournalWindow::reading() const {
    return inFlight_ || reloadWanted_ || zoomWanted_ || !levelsWanted_.empty() ||
           settle_->isActive() || widen_->isActive();
}

bool JournalWindow::eventFilter(QObject* watched, QEvent* event) {
    // A window made wider (maximised, say) reads its heat maps again in as
    // many columns as it now has pixels across, once the resizing rests.
    if (watched == heat_ && event->type() == QEvent::Resize && widerThanRead()) widen_->start();
    // The filter just watches: the event goes on to the heat map, which still has to lay itself
    // out.
    return QMainWindow::eventFilter(watched, event);
}

// Maps that were not merged have nothing finer to read. A quarter of slack keeps small changes of
// width from causing a reading: maps read with 800 columns are read again from 1001 on.
bool JournalWindow::widerThanRead() const {
    for (const HeatGrid& g : grids_)
        if (g.merged && heatColumns() > g.maxColumns + g.maxColumns / 4) return true;
    return false;
}

// Trends that were not thinned hold for any range; thinned ones hold just for the range they were
// drawn for.
bool JournalWindow::trendsStale() const {
    return trendsThinned_ && trends_->xAxis->range() != trendsDrawnFor_;
}

// Checked again because the window may have been narrowed, or its maps read anew, while the timer
// ran. With a zoom the shown range alone is read, otherwise the whole selection.
void JournalWindow::widthSettled() {
    if (!widerThanRead()) return;
    if (zoom_) {
        zoomWanted_ = true;
        ask();
    } else {
        reload();
    }
}

// Runs the event loop while it waits, because answers arrive by queued calls on this same thread;
// blocking it would hold them back until the timeout. True means that nothing is pending, not that
// the reading succeeded: a failed answer can end the wait as well. After a timeout the request is
// still out.
bool JournalWindow::waitForJournal(int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (reading()) {
        if (waited.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Recordings and references alike, as the colony list counts them.
std::size_t JournalWindow::entryCount() const {
    std::size_t n = 0;
    for (const auto& d : data_)
        n += d.entries.size() + d.references.size();
    return n;
}

void JournalWindow::periodRange(std::int64_t* fromMs, std::int64_t* toMs) const {
    if (range_ && !data_.empty()) { // as the journal read it
        *fromMs = range_->first;
        *toMs = range_->second;
        return;
    }
    // Without a range from the journal it is worked out from the query's bounds and the entries
    // held. The end is one millisecond past the last entry, so that entry lies inside.
    const journal::Query q = selectionQuery();
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const auto& d : data_)
        for (const auto* list : {&d.entries, &d.references})
            if (!list->empty()) {
                first = std::min(first, list->front().timeMs);
                last = std::max(last, list->back().timeMs);
            }
    const std::int64_t now = journal::NowMs();
    *fromMs = q.fromMs ? *q.fromMs : (first <= last ? first : now - kDayMs);
    *toMs = q.toMs ? *q.toMs : std::max(last + 1, q.fromMs ? now : last + 1);
    // Gives the axis a width even with nothing to show: with no entries and no bounds the start is
    // a day before now and the end falls far below it, so the range becomes the last day.
    if (*toMs <= *fromMs) *toMs = *fromMs + kDayMs;
}

void JournalWindow::rebuildPlots(bool keepView) {
    std::int64_t from = 0, to = 0;
    periodRange(&from, &to);
    // A view of the whole period grows with it; a zoom stays where it is.
    const QCPRange before = trends_->xAxis->range();
    // Compared with the old limits, so before they are replaced. With limits of 0 to 100 s growing
    // to 110, a view of 0 to 100 becomes 0 to 110, while one of 40 to 60 stays.
    const bool whole = before.lower <= timeLimits_.lower && before.upper >= timeLimits_.upper;
    timeLimits_ = QCPRange(Seconds(from), Seconds(to));
    trends_->xAxis->setRange(
        keepView && !whole && !data_.empty() ? Clamped(before, timeLimits_, 1.0) : timeLimits_);
    drawHeatMaps();
    drawSpectra();
    drawTrends();
    showPeriodDates();
}

// The period's maps must be back in grids_ before rebuildPlots() draws them; nothing is read.
void JournalWindow::resetView() {
    showCoarse();
    rebuildPlots();
}

// The date fields show the period drawn, whichever chose it; "Mezi daty"
// then starts from what is on the screen.
void JournalWindow::showPeriodDates() {
    // Here the fields are the source of the period, so they are not written over.
    if (period_ == Period::Dates) return;
    // The axis counts seconds as floating point; rounding gives back the exact millisecond where
    // cutting off could lose one.
    const auto from = static_cast<std::int64_t>(std::llround(timeLimits_.lower * 1000.0));
    const auto to = static_cast<std::int64_t>(std::llround(timeLimits_.upper * 1000.0));
    from_ = QDateTime::fromMSecsSinceEpoch(from, Qt::UTC).date();
    // The end is exclusive: a period ending at midnight between the 2nd and the 3rd shows the 2nd.
    // The larger of the two values keeps the end from falling before the start.
    to_ = QDateTime::fromMSecsSinceEpoch(std::max(from, to - 1), Qt::UTC).date();
    // The fields change here because of the drawing, which must not be taken for dates chosen by
    // the user.
    const QSignalBlocker a(fromEdit_), b(toEdit_);
    fromEdit_->setDate(from_);
    toEdit_->setDate(to_);
}

// Row n of the list is eventList_[n]; eventClicked() and the marks rely on it, so the list is
// refilled whenever eventList_ changes. Signals are blocked because clearing and filling can
// change the current row.
void JournalWindow::showEvents() {
    const QSignalBlocker quiet(events_);
    events_->clear();
    for (const journal::Event& e : eventList_) {
        const QString from = QString::fromStdString(journal::FormatTime(e.startMs).substr(0, 16));
        const QString to = QString::fromStdString(journal::FormatTime(e.endMs).substr(0, 16));
        auto* item = new QListWidgetItem(
            tr("%1  %2  %3 – %4")
                .arg(QString::fromStdString(e.colony),
                     QString::fromLatin1(journal::EventKindName(e.kind)), from, to),
            events_);
        item->setToolTip(QString::fromStdString(e.explanation));
    }
}

// The entries the event rests on, those of the period, picked for the spectra.
void JournalWindow::eventClicked(int row) {
    // Covers the row of -1 that a list without a current row gives.
    if (row < 0 || row >= static_cast<int>(eventList_.size())) return;
    const journal::Event& e = eventList_[static_cast<std::size_t>(row)];
    picked_.clear();
    for (std::size_t c = 0; c < data_.size(); ++c) {
        if (data_[c].colony != e.colony) continue;
        // The binary search needs the event's entry ids in ascending order.
        for (const EntryLevels& entry : data_[c].entries)
            if (std::binary_search(e.entries.begin(), e.entries.end(), entry.id))
                picked_.emplace_back(static_cast<int>(c), entry.id);
    }
    // The last ones, as many as the spectra show.
    if (picked_.size() > kMaxPicked)
        picked_.erase(picked_.begin(), picked_.end() - static_cast<std::ptrdiff_t>(kMaxPicked));
    drawSpectra();
}

// Each event of the colony over its time, as far as the journal goes while it lasts.
void JournalWindow::markEvents(QCustomPlot* plot, QCPAxisRect* rect, std::size_t colonyIndex,
                               bool band, bool label) {
    if (colonyIndex >= data_.size()) return;
    const ColonyData& d = data_[colonyIndex];
    std::int64_t newest = std::numeric_limits<std::int64_t>::min();
    for (const auto* list : {&d.entries, &d.references})
        if (!list->empty()) newest = std::max(newest, list->back().timeMs);
    for (std::size_t row = 0; row < eventList_.size(); ++row) {
        const journal::Event& e = eventList_[row];
        if (e.colony != d.colony) continue;
        // An event still open ending at 100 is drawn to 160 if the colony's newest entry is at
        // 160. With no entries newest is the smallest value there is, and the event's own end
        // stays.
        const std::int64_t end = e.open ? std::max(e.endMs, newest) : e.endMs;
        // The plot takes ownership of its items, so the mark is not kept here. Its row leads a
        // click on it back to the event.
        auto* mark = new EventMark(plot, rect, e, end, static_cast<int>(row), band, label);
        // Behind the curves on the trends; over the colours of a heat map.
        if (band) mark->setLayer(QStringLiteral("grid"));
    }
}

// The narrowest mark under the mouse: an instant within a long event is still hit.
const EventMark* JournalWindow::markAt(QCustomPlot* plot, const QPointF& at) const {
    const EventMark* best = nullptr;
    // The plot may hold other items too; the cast passes over them. Of marks equally narrow the
    // first one found stays.
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto* m = qobject_cast<const EventMark*>(plot->item(i)))
            if (m->hits(at) && (!best || m->spanRect().width() < best->spanRect().width()))
                best = m;
    return best;
}

QString JournalWindow::eventText(const journal::Event& e) const {
    // An instant (a toot) has its time once; an event that still lasts says so.
    QString when = SecondsText(e.startMs);
    if (e.endMs != e.startMs) when += QStringLiteral(" – ") + SecondsText(e.endMs);
    if (e.open) when += tr(" (trvá)");
    return tr("Kurzor: událost %1 (včelstvo %2), %3 UTC: %4")
        .arg(QString::fromLatin1(journal::EventKindName(e.kind)), QString::fromStdString(e.colony),
             when, QString::fromStdString(e.explanation));
}

// As a click on the event in the list: its entries picked, its row current.
void JournalWindow::pickEvent(const EventMark* mark) {
    const int row = mark->row();
    {
        const QSignalBlocker quiet(events_);
        // With signals blocked the change of row does nothing by itself. eventClicked() is called
        // directly afterwards, which also works when the row was current already and no change
        // would be signalled.
        events_->setCurrentRow(row);
    }
    eventClicked(row);
}

bool JournalWindow::pickNearest(int colonyIndex, std::int64_t timeMs) {
    if (colonyIndex < 0 || colonyIndex >= static_cast<int>(data_.size())) return false;
    const auto& entries = data_[static_cast<std::size_t>(colonyIndex)].entries;
    if (entries.empty()) return false;
    // The first recording at or after the time; the nearest is either this one or the one before
    // it.
    auto at = std::lower_bound(entries.begin(), entries.end(), timeMs,
                               [](const EntryLevels& e, std::int64_t t) { return e.timeMs < t; });
    // With recordings at 100 and 200, a time of 140 goes back to 100 (40 is less than 60), while
    // 150 stays at 200, as a tie goes to the later one. Past the last recording the last is taken.
    if (at == entries.end() ||
        (at != entries.begin() && timeMs - std::prev(at)->timeMs < at->timeMs - timeMs))
        at = at == entries.begin() ? at : std::prev(at);
    const std::pair<int, std::int64_t> pick{colonyIndex, at->id};
    // Picking the same recording twice changes nothing; beyond kMaxPicked the pick made first
    // gives way.
    if (std::find(picked_.begin(), picked_.end(), pick) == picked_.end()) {
        picked_.push_back(pick);
        if (picked_.size() > kMaxPicked) picked_.erase(picked_.begin());
    }
    // A long selection holds few entries' levels: the journal is asked for these.
    if (at->levelDb.empty()) {
        // Drawing does not wait for the levels: answered() fills them in and draws the spectra
        // again.
        levelsWanted_.emplace_back(data_[static_cast<std::size_t>(colonyIndex)].colony, at->timeMs);
        ask();
    }
    drawSpectra();
    return true;
}

// Sets the zoom without the settling delay. An empty or reversed range is ignored.
void JournalWindow::showTimeRange(std::int64_t fromMs, std::int64_t toMs) {
    if (toMs <= fromMs) return;
    trends_->xAxis->setRange(QCPRange(Seconds(fromMs), Seconds(toMs))); // the maps follow
    // The zoom is asked for right here, so a settling still pending has nothing left to do.
    settle_->stop();
    if (trendsStale()) drawTrends(true);
    zoom_ = std::pair<std::int64_t, std::int64_t>(fromMs, toMs);
    zoomWanted_ = true;
    ask();
}

void JournalWindow::showWholeRange() {
    resetView();
}

// Empty when there is nothing to zoom, or when the axis covers at least the whole period.
std::optional<std::pair<std::int64_t, std::int64_t>> JournalWindow::shownDetail() const {
    const QCPRange r = trends_->xAxis->range();
    if (data_.empty() || timeLimits_.size() <= 0.0 ||
        (r.lower <= timeLimits_.lower && r.upper >= timeLimits_.upper))
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(std::llround(r.lower * 1000.0),
                                                 std::llround(r.upper * 1000.0));
}

// The mouse has left the time range alone: its heat maps are read, down to
// each entry in a column of its own; the whole period's come back as read.
void JournalWindow::timeSettled() {
    // Thinned trends are drawn again for the time now shown.
    if (trendsStale()) drawTrends(true);
    const auto shown = shownDetail();
    // Equal means that this range was already asked for, or that the whole period was shown and
    // still is.
    if (shown == zoom_) return;
    if (!shown) {
        showCoarse();
        fillHeatMaps();
        return;
    }
    zoom_ = shown;
    zoomWanted_ = true;
    ask();
}

// The period's heat maps again, without reading them.
void JournalWindow::showCoarse() {
    // A pending settling would otherwise ask for the zoom that is being left.
    settle_->stop();
    if (!coarse_.empty()) {
        grids_ = std::move(coarse_);
        // An empty coarse_ is the sign that grids_ holds the period's own maps, and a moved-from
        // vector is not certain to be empty.
        coarse_.clear();
    }
    // With zoom_ empty, an answer for the old zoom still under way is ignored when it arrives.
    zoom_.reset();
    zoomWanted_ = false;
}

} // namespace journalwindow
