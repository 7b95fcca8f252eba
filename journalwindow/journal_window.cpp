#include "journalwindow/journal_window.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "journal/csv.h"
#include "journaltext/journal_text.h"
#include "runtime/runtime.h"
#include "ui/components.h"

namespace journalwindow {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr int kMaxColumns = 2000;
constexpr std::size_t kMaxPicked = 6;
constexpr double kShownHz = 1000.0;

// Colours that stay apart on white, for curves of several colonies and bands.
const QColor kPalette[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                           QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                           QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf),
                           QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22)};
QColor Colour(std::size_t i) {
    return kPalette[i % (sizeof kPalette / sizeof kPalette[0])];
}

double Seconds(std::int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

QString TimeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// To the second: what tells apart entries made within one minute.
QString SecondsText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Time labels as fine as the ticks: seconds when the ticks are seconds
// apart, minutes within a day, the date alone beyond; the date in the
// program's language.
class TimeTicker : public QCPAxisTickerDateTime {
  public:
    TimeTicker(QString dateFormat, QLocale locale)
        : dateFormat_(std::move(dateFormat)), locale_(std::move(locale)) {
        setDateTimeSpec(Qt::UTC);
        setTickCount(6);
    }

  protected:
    double getTickStep(const QCPRange& range) override {
        step_ = QCPAxisTickerDateTime::getTickStep(range);
        return step_;
    }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        const QDateTime t = keyToDateTime(tick).toUTC();
        if (step_ >= 86'400.0 - 1e-6) return locale_.toString(t, dateFormat_);
        const QString time =
            step_ < 60.0 - 1e-9 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
        return locale_.toString(t, time) + QLatin1Char('\n') + locale_.toString(t, dateFormat_);
    }

  private:
    QString dateFormat_;
    QLocale locale_;
    double step_ = 0.0;
};

// Within `limits`, keeping its width where it fits (a drag stops at the edge).
QCPRange Clamped(QCPRange r, const QCPRange& limits, double narrowest) {
    if (limits.size() <= 0.0) return r;
    if (r.size() < narrowest) {
        const double centre = r.center();
        r = QCPRange(centre - narrowest / 2, centre + narrowest / 2);
    }
    if (r.size() >= limits.size()) return limits;
    if (r.lower < limits.lower) r = QCPRange(limits.lower, limits.lower + r.size());
    if (r.upper > limits.upper) r = QCPRange(limits.upper - r.size(), limits.upper);
    return r;
}

// The mouse's position in the plot's own coordinates (what the axes map).
QPointF Position(QMouseEvent* e) {
    return e->position();
}

} // namespace

JournalWindow::JournalWindow(std::string location, const QString& colony, QWidget* parent)
    : QMainWindow(parent), location_(std::move(location)), wanted_(colony.trimmed()) {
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
    silence_ = new QTimer(this);
    silence_->setSingleShot(true);
    silence_->setInterval(kSilentMs);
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

void JournalWindow::buildUi() {
    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* side = new QWidget(split);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(6, 6, 6, 6);

    auto* listLabel = new QLabel(tr("&Včelstva"), side);
    colonies_ = new QTreeWidget(side);
    listLabel->setBuddy(colonies_);
    colonies_->setColumnCount(4);
    colonies_->setHeaderLabels(
        {tr("Včelstvo"), tr("Záznamů"), tr("První (UTC)"), tr("Poslední (UTC)")});
    colonies_->setRootIsDecorated(false);
    colonies_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    colonies_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(colonies_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (updatingList_) return;
        picked_.clear();
        reload();
    });
    sideLayout->addWidget(listLabel);
    sideLayout->addWidget(colonies_, 1);
    auto* eventsLabel = new QLabel(tr("&Události:"), side);
    events_ = new QListWidget(side);
    events_->setObjectName(QStringLiteral("events"));
    eventsLabel->setBuddy(events_);
    sideLayout->addWidget(eventsLabel);
    sideLayout->addWidget(events_);
    connect(events_, &QListWidget::currentRowChanged, this, &JournalWindow::eventClicked);
    connect(events_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { eventClicked(events_->row(item)); });

    auto* form = new QFormLayout;
    periodBox_ = new QComboBox(side);
    periodBox_->addItems({tr("Poslední den"), tr("Poslední týden"), tr("Poslední měsíc"), tr("Vše"),
                          tr("Mezi daty")});
    periodBox_->setCurrentIndex(static_cast<int>(period_));
    connect(periodBox_, &QComboBox::activated, this,
            [this](int i) { setPeriod(static_cast<Period>(i)); });
    form->addRow(tr("&Období:"), periodBox_);
    const QDate today = QDateTime::currentDateTimeUtc().date();
    from_ = today.addDays(-7);
    to_ = today;
    fromEdit_ = new QDateEdit(from_, side);
    toEdit_ = new QDateEdit(to_, side);
    for (QDateEdit* d : {fromEdit_, toEdit_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Only while the dates are the period: a field losing the focus to
        // Ctrl+4 must not take the period back.
        connect(d, &QDateEdit::editingFinished, this, [this] {
            if (period_ == Period::Dates) setDates(fromEdit_->date(), toEdit_->date());
        });
    }
    form->addRow(tr("&Od:"), fromEdit_);
    form->addRow(tr("&Do:"), toEdit_);
    bandsEdit_ = new QLineEdit(QString::fromStdString(FormatBands(bands_)), side);
    bandsEdit_->setToolTip(tr("Pásma trendů v Hz, např. 100-300, 300-500, 500-700."));
    connect(bandsEdit_, &QLineEdit::editingFinished, this, [this] {
        if (!setBands(bandsEdit_->text()))
            showStatus(tr("Pásma nelze přečíst: zapište je jako 100-300, 300-500, 500-700."));
    });
    form->addRow(tr("&Pásma (Hz):"), bandsEdit_);
    decibelBox_ = new QCheckBox(tr("Spektra v &dB"), side);
    decibelBox_->setChecked(decibels_);
    connect(decibelBox_, &QCheckBox::toggled, this, &JournalWindow::setDecibels);
    form->addRow(decibelBox_);
    auto* clear = new QPushButton(tr("&Zrušit vybraná spektra"), side);
    connect(clear, &QPushButton::clicked, this, [this] {
        picked_.clear();
        drawSpectra();
    });
    form->addRow(clear);
    sideLayout->addLayout(form);
    auto* hint = new QLabel(
        tr("Kliknutím do tepelné mapy vyberete záznam do spekter, čárkovaná čára je referenční "
           "záznam („Uložit záznam“).\n"
           "Kolečko a tažení v mapě mění frekvence, na časové ose čas; Shift a tažení přiblíží "
           "výřez; Ctrl+0 vrátí celé období.\n"
           "Úrovně jsou v dB vůči velikosti 1 (složka spektra před zesílením výstupu)."),
        side);
    hint->setWordWrap(true);
    sideLayout->addWidget(hint);

    auto* plots = new QSplitter(Qt::Vertical, split);
    auto makePlot = [&](const QString& name) {
        auto* p = new QCustomPlot(plots);
        p->setObjectName(name);
        p->setMinimumSize(320, 160);
        p->setContextMenuPolicy(Qt::CustomContextMenu);
        // A year of entries is drawn as polylines between gaps, not point by point.
        p->setPlottingHint(QCP::phFastPolylines, true);
        connect(p, &QWidget::customContextMenuRequested, this, [this, p, name](const QPoint& at) {
            QMenu menu(p);
            menu.addAction(tr("Uložit graf…"), this, [this, p, name] { askSavePlot(p, name); });
            menu.addAction(tr("Obnovit zobrazení"), QKeySequence(Qt::CTRL | Qt::Key_0), this,
                           &JournalWindow::resetView);
            menu.exec(p->mapToGlobal(at));
        });
        return p;
    };
    // Each plot with the line its cursor reads below it.
    auto withLabel = [&](QCustomPlot* plot, QLabel** label) {
        auto* box = new QWidget(plots);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        plot->setParent(box);
        *label = new QLabel(box);
        (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(plot, 1);
        layout->addWidget(*label);
        return box;
    };
    heat_ = makePlot(QStringLiteral("heatmap"));
    QWidget* heatBox = withLabel(heat_, &heatLabel_);
    auto* spectraBox = new QWidget(plots);
    auto* spectraLayout = new QVBoxLayout(spectraBox);
    spectraLayout->setContentsMargins(0, 0, 0, 0);
    spectra_ = makePlot(QStringLiteral("spectra"));
    spectra_->setParent(spectraBox);
    cursorLabel_ = new QLabel(spectraBox);
    cursorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    spectraLayout->addWidget(spectra_, 1);
    spectraLayout->addWidget(cursorLabel_);
    trends_ = makePlot(QStringLiteral("trends"));
    QWidget* trendsBox = withLabel(trends_, &trendsLabel_);
    plots->addWidget(heatBox);
    plots->addWidget(spectraBox);
    plots->addWidget(trendsBox);
    plots->setStretchFactor(0, 3);
    plots->setStretchFactor(1, 2);
    plots->setStretchFactor(2, 2);
    // Shares of their own, not what the plots hint at: the journal's answer
    // may come after the window is shown.
    plots->setSizes({420, 280, 280});
    split->addWidget(side);
    split->addWidget(plots);
    split->setStretchFactor(1, 1);
    split->setSizes({330, 870});
    setCentralWidget(split);
    status_ = new QLabel(this);
    statusBar()->addWidget(status_, 1);
    notice_ = new QLabel(this);
    statusBar()->addPermanentWidget(notice_);

    // A click (not a drag) on the heat map picks the entry under it.
    connect(heat_, &QCustomPlot::mousePress, this, &JournalWindow::heatPressed);
    connect(heat_, &QCustomPlot::mouseWheel, this, &JournalWindow::heatWheel);
    connect(heat_, &QCustomPlot::mouseRelease, this, &JournalWindow::heatClicked);
    connect(heat_, &QCustomPlot::mouseMove, this, &JournalWindow::heatMoved);
    heat_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    spectra_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    connect(spectra_, &QCustomPlot::mouseMove, this, &JournalWindow::moveCursor);
    trends_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    trends_->axisRect()->setRangeDrag(Qt::Horizontal);
    trends_->axisRect()->setRangeZoom(Qt::Horizontal);
    connect(trends_, &QCustomPlot::mouseMove, this, &JournalWindow::trendsMoved);

    spectra_->xAxis->setLabel(tr("frekvence [Hz]"));
    spectra_->xAxis->grid()->setSubGridVisible(true);
    keepValueAxis(spectra_->xAxis, &spectraLimits_);
    trends_->xAxis->setTicker(timeTicker());
    trends_->xAxis->setLabel(tr("čas (UTC)"));
    trends_->yAxis->setLabel(tr("úroveň pásma [dB vůči velikosti 1]"));
    trends_->yAxis2->setVisible(true);
    trends_->yAxis2->setLabel(tr("nejsilnější maximum [Hz]"));
    keepTimeAxis(trends_->xAxis);
    for (QCustomPlot* p : {spectra_, trends_})
        placeLegend(p);
}

QSharedPointer<QCPAxisTicker> JournalWindow::timeTicker() const {
    //: A date on the time axis (QDateTime format); the time goes above it.
    return QSharedPointer<TimeTicker>::create(tr("d. M."), QLocale(tr("cs_CZ")));
}

// The legend in a column of its own beside the plot, so it never covers
// the curves; fitLegend() flows it into as many columns as its height needs.
void JournalWindow::placeLegend(QCustomPlot* plot) {
    QCPLegend* legend = plot->legend;
    plot->axisRect()->insetLayout()->take(legend);
    plot->axisRect()->insetLayout()->simplify();
    auto* column = new QCPLayoutGrid;
    plot->plotLayout()->addElement(0, 1, column);
    plot->plotLayout()->setColumnStretchFactor(1, 0.001);
    column->addElement(0, 0, legend);
    column->addElement(1, 0, new QCPLayoutElement(plot)); // takes the height the legend leaves
    column->setRowStretchFactor(0, 0.001);
    column->setRowSpacing(0);
    legend->setVisible(true);
    legend->setFont(font());
    legend->setBorderPen(Qt::NoPen);
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst, false);
    connect(plot, &QCustomPlot::beforeReplot, this, [this, plot] { fitLegend(plot); });
}

void JournalWindow::fitLegend(QCustomPlot* plot) {
    QCPLegend* legend = plot->legend;
    if (legend->itemCount() == 0) return;
    const QRect view = plot->viewport();
    int height = view.height() - legend->margins().top() - legend->margins().bottom() - 2;
    // Rows above the plot (an export's title) take from the legend's height.
    for (int r = 0; r < plot->plotLayout()->rowCount(); ++r)
        if (auto* title = qobject_cast<QCPTextElement*>(plot->plotLayout()->element(r, 0)))
            height -= static_cast<QCPLayoutElement*>(title)->minimumOuterSizeHint().height() +
                      plot->plotLayout()->rowSpacing();
    // Smaller type before a legend wider than half the plot.
    QFont type = font();
    for (;;) {
        legend->setFont(type);
        int rowHeight = 1, widest = 1, items = 0;
        for (int i = 0; i < legend->elementCount(); ++i) {
            auto* item = static_cast<QCPLayoutElement*>(legend->item(i)); // empty cells are null
            if (!item) continue;
            const QSize hint = item->minimumOuterSizeHint();
            rowHeight = std::max(rowHeight, hint.height());
            widest = std::max(widest, hint.width());
            ++items;
        }
        const int perColumn =
            std::max(1, (height + legend->rowSpacing()) / (rowHeight + legend->rowSpacing()));
        const int columns = (items + perColumn - 1) / perColumn;
        if (legend->wrap() != perColumn) {
            legend->setWrap(perColumn);
            legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
        }
        const int width = columns * widest + (columns - 1) * legend->columnSpacing() +
                          legend->margins().left() + legend->margins().right();
        if (width <= view.width() / 2 || type.pointSizeF() <= 6.0) break;
        type.setPointSizeF(std::max(6.0, type.pointSizeF() - 1.0));
    }
}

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
    for (int i = 0; i < 5; ++i) {
        when->addAction(names[i], QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)),
                        this, [this, i] {
                            setPeriod(static_cast<Period>(i));
                            if (i == static_cast<int>(Period::Dates)) fromEdit_->setFocus();
                        });
    }
    QMenu* view = menuBar()->addMenu(tr("&Zobrazení"));
    view->addAction(tr("&Obnovit zobrazení"), QKeySequence(Qt::CTRL | Qt::Key_0), this,
                    &JournalWindow::resetView);
}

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
    const QStringList before = selectedColonies();
    QStringList selected = selectedColonies();
    if (selected.isEmpty() && !wanted_.isEmpty()) {
        for (const auto& c : list)
            if (QString::fromStdString(c.colony) == wanted_ ||
                (c.colonyNumber && QString::number(*c.colonyNumber) == wanted_)) {
                selected = {QString::fromStdString(c.colony)};
                wanted_.clear();
            }
    }
    if (selected.isEmpty() && wanted_.isEmpty() && !list.empty() &&
        colonies_->topLevelItemCount() == 0)
        selected = {QString::fromStdString(list.front().colony)};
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

QStringList JournalWindow::selectedColonies() const {
    QStringList out;
    for (int i = 0; i < colonies_->topLevelItemCount(); ++i)
        if (colonies_->topLevelItem(i)->isSelected()) out << colonies_->topLevelItem(i)->text(0);
    return out;
}

void JournalWindow::setPeriod(Period period) {
    period_ = period;
    periodBox_->setCurrentIndex(static_cast<int>(period));
    fromEdit_->setEnabled(period == Period::Dates);
    toEdit_->setEnabled(period == Period::Dates);
    reload();
}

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

bool JournalWindow::setBands(const QString& text) {
    const auto bands = ParseBands(text.toStdString());
    if (!bands) return false;
    bands_ = *bands;
    bandsEdit_->setText(QString::fromStdString(FormatBands(bands_)));
    drawTrends();
    // Entries read without their levels kept the old bands' only.
    bool without = false;
    for (const auto& d : data_)
        for (const auto& e : d.entries)
            without = without || e.levelDb.empty();
    if (without) reload();
    return true;
}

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

void JournalWindow::reload() {
    reloadWanted_ = true;
    // Another selection or period: its whole range first.
    zoom_.reset();
    zoomWanted_ = false;
    if (selectedColonies().isEmpty() && !data_.empty()) {
        data_.clear();
        ++dataVersion_;
        rebuildPlots();
    }
    ask();
}

void JournalWindow::poll() {
    ask();
}

// One request at a time: while the journal has not answered, what changes
// waits for the answer, and the window goes on with what it has.
void JournalWindow::ask() {
    if (inFlight_) return;
    ReadRequest request;
    request.bands = bands_;
    request.maxColumns = kMaxColumns;
    request.keptLevels = keptLevels_;
    for (const auto& [c, id] : picked_)
        request.keep.push_back(id);
    if (reloadWanted_ || !readOnce_) {
        request.kind = ReadRequest::Kind::Reload;
        request.query = selectionQuery();
        asked_ = request.query.colonies;
        reloadWanted_ = false;
    } else if (zoomWanted_) {
        request.kind = ReadRequest::Kind::Columns;
        request.query = selectionQuery();
        request.fromMs = zoom_->first;
        request.toMs = zoom_->second;
        asked_ = request.query.colonies;
        zoomWanted_ = false;
    } else if (!levelsWanted_.empty()) {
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
    askedVersion_ = dataVersion_;
    inFlight_ = true;
    silence_->start();
    reader_->post(std::move(request));
}

void JournalWindow::answered(ReadAnswer& a) {
    inFlight_ = false;
    silence_->stop();
    if (a.error) {
        readOnce_ = false;
        troubleShown_ = true;
        // What was shown stays; the next look tries again.
        if (a.error->reason() == journal::Error::Reason::NotFound)
            showStatus(tr("Deník %1 zatím neexistuje; okno čeká, až do něj někdo zapíše.")
                           .arg(QString::fromStdString(journal::DescribeLocation(location_))));
        else
            showStatus(journaltext::Sentence(journaltext::ErrorText(*a.error)));
        return;
    }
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
            for (std::size_t i = 0; i < a.data.size(); ++i)
                grids_[i] = std::move(a.data[i].grid);
            heatFrom_ = a.fromMs;
            heatTo_ = a.toMs;
            drawHeatMaps();
        }
    } else if (a.kind == ReadRequest::Kind::Levels) {
        for (const EntryLevels& e : a.fresh)
            for (auto& d : data_)
                for (auto& x : d.entries)
                    if (x.id == e.id) x.levelDb = e.levelDb;
        drawSpectra();
    } else if (a.kind == ReadRequest::Kind::Reload || a.reloaded) {
        if (!reloadWanted_ && selection == asked_ && askedVersion_ == dataVersion_) {
            data_ = std::move(a.data);
            eventList_ = a.events;
            showEvents();
            grids_.clear();
            for (auto& d : data_) {
                grids_.push_back(std::move(d.grid));
                d.grid = {};
            }
            range_ = {a.fromMs, a.toMs};
            heatFrom_ = a.fromMs;
            heatTo_ = a.toMs;
            seen_.clear();
            lastId_ = a.lastId;
            for (const auto& d : data_)
                for (const auto& e : d.entries) {
                    seen_.insert(e.id);
                    lastId_ = std::max(lastId_, e.id);
                }
            ++dataVersion_;
            rebuildPlots();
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
            if (!seen_.insert(e.id).second) continue;
            for (auto& d : data_) {
                if (d.colony != e.colony) continue;
                if (e.kind == journal::Kind::Reference) {
                    d.reference = e;
                    d.references.push_back(e);
                } else {
                    const auto at = std::upper_bound(
                        d.entries.begin(), d.entries.end(), e.timeMs,
                        [](std::int64_t t, const EntryLevels& x) { return t < x.timeMs; });
                    d.entries.insert(at, e);
                }
                added = true;
            }
        }
        lastId_ = std::max(lastId_, a.lastId);
        if (added) rebuildPlots();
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
    if (*toMs <= *fromMs) *toMs = *fromMs + kDayMs;
}

void JournalWindow::rebuildPlots() {
    std::int64_t from = 0, to = 0;
    periodRange(&from, &to);
    timeLimits_ = QCPRange(Seconds(from), Seconds(to));
    drawHeatMaps();
    drawSpectra();
    drawTrends();
    showPeriodDates();
}

void JournalWindow::resetView() {
    rebuildPlots();
}

// The date fields show the period drawn, whichever chose it; "Mezi daty"
// then starts from what is on the screen.
void JournalWindow::showPeriodDates() {
    if (period_ == Period::Dates) return;
    const auto from = static_cast<std::int64_t>(std::llround(timeLimits_.lower * 1000.0));
    const auto to = static_cast<std::int64_t>(std::llround(timeLimits_.upper * 1000.0));
    from_ = QDateTime::fromMSecsSinceEpoch(from, Qt::UTC).date();
    to_ = QDateTime::fromMSecsSinceEpoch(std::max(from, to - 1), Qt::UTC).date();
    const QSignalBlocker a(fromEdit_), b(toEdit_);
    fromEdit_->setDate(from_);
    toEdit_->setDate(to_);
}

// Every time axis shows the same stretch of time, within the period.
void JournalWindow::keepTimeAxis(QCPAxis* axis) {
    connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this, axis] { timeChanged(axis); });
}

void JournalWindow::timeChanged(QCPAxis* axis) {
    if (linkingTime_) return;
    linkingTime_ = true;
    const QCPRange r = Clamped(axis->range(), timeLimits_, 1.0);
    QList<QCPAxis*> axes{trends_->xAxis};
    for (QCPAxisRect* rect : heat_->axisRects())
        axes << rect->axis(QCPAxis::atBottom);
    for (QCPAxis* a : axes)
        if (a->range() != r) a->setRange(r);
    linkingTime_ = false;
    heat_->replot(QCustomPlot::rpQueuedReplot);
    trends_->replot(QCustomPlot::rpQueuedReplot);
}

// A frequency axis stays within what was recorded: a drag stops at the edge.
void JournalWindow::keepValueAxis(QCPAxis* axis, QCPRange* limits) {
    connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [axis, limits](const QCPRange& r) {
                const QCPRange kept = Clamped(r, *limits, limits->size() / 2000.0);
                if (kept != r) axis->setRange(kept);
            });
}

void JournalWindow::drawHeatMaps() {
    heat_->clearItems(); // the marks sit on the axes about to go
    heat_->clearPlottables();
    heat_->plotLayout()->clear(); // deletes the axis rects and the colour scale
    maps_.clear();
    heatLimits_.assign(data_.size(), QCPRange());
    heatViews_.assign(data_.size(), QCPRange(0, kShownHz));
    scale_ = new QCPColorScale(heat_);
    scale_->setType(QCPAxis::atRight);
    scale_->axis()->setLabel(tr("úroveň [dB vůči velikosti 1]"));
    QCPColorGradient gradient(QCPColorGradient::gpThermal);
    gradient.setNanHandling(QCPColorGradient::nhTransparent);
    scale_->setGradient(gradient);

    // The grids come from the journal, summed up per column as it was read;
    // a zoom's (showTimeRange) are shown over its own stretch of time.
    const QCPRange shown =
        zoom_ && heatTo_ > heatFrom_ ? QCPRange(Seconds(heatFrom_), Seconds(heatTo_)) : timeLimits_;
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    auto* group = new QCPMarginGroup(heat_);
    if (grids_.size() != data_.size()) grids_.assign(data_.size(), HeatGrid{});
    for (std::size_t i = 0; i < data_.size(); ++i) {
        const auto& d = data_[i];
        const HeatGrid& g = grids_[i];
        std::size_t unknown = 0;
        for (const auto& e : d.entries)
            if (!e.scaleKnown) ++unknown;

        auto* rect = new QCPAxisRect(heat_);
        heat_->plotLayout()->addElement(static_cast<int>(i), 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, group);
        QCPAxis* time = rect->axis(QCPAxis::atBottom);
        QCPAxis* hz = rect->axis(QCPAxis::atLeft);
        time->setTicker(timeTicker());
        time->setRange(shown);
        keepTimeAxis(time);
        const QString colony = QString::fromStdString(d.colony);
        hz->setLabel(unknown == 0 ? tr("včelstvo %1\nf [Hz]").arg(colony)
                     : unknown == d.entries.size()
                         ? tr("včelstvo %1\nf bez kalibrace").arg(colony)
                         : tr("včelstvo %1\nf [Hz], část bez kalibrace").arg(colony));
        auto* map = new QCPColorMap(time, hz);
        map->setInterpolate(false);
        map->setTightBoundary(false);
        maps_.push_back(map);
        rect->setRangeDrag(Qt::Vertical);
        rect->setRangeZoom(Qt::Vertical);
        if (g.rows == 0 || g.columns == 0) {
            hz->setRange(0, kShownHz);
            continue;
        }
        auto* cells = map->data();
        cells->setSize(g.columns, g.rows);
        cells->setRange(QCPRange(Seconds(g.fromMs) + Seconds(g.columnMs) / 2,
                                 Seconds(g.fromMs) + (g.columns - 0.5) * Seconds(g.columnMs)),
                        QCPRange(g.lowHz, g.RowHz(g.rows - 1)));
        for (int c = 0; c < g.columns; ++c)
            for (int r = 0; r < g.rows; ++r) {
                const float v = g.value(c, r);
                cells->setCell(c, r, v);
                if (!std::isnan(v)) {
                    lowest = std::min(lowest, static_cast<double>(v));
                    highest = std::max(highest, static_cast<double>(v));
                }
            }
        map->setColorScale(scale_);
        // A colony's sound lies below 1 kHz; the wheel and a drag show the
        // rest, never beyond what was recorded.
        heatLimits_[i] = QCPRange(g.lowHz - g.rowHz / 2, g.RowHz(g.rows - 1) + g.rowHz / 2);
        heatViews_[i] =
            QCPRange(heatLimits_[i].lower, std::min(g.RowHz(g.rows - 1), kShownHz) + g.rowHz / 2);
        hz->setRange(heatViews_[i]);
        const double narrowest = 4 * g.rowHz;
        connect(hz, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, hz, i, narrowest](const QCPRange& r) {
                    if (i >= heatLimits_.size()) return;
                    const QCPRange kept = Clamped(r, heatLimits_[i], narrowest);
                    if (kept != r) hz->setRange(kept);
                });
    }
    if (data_.empty()) {
        auto* rect = new QCPAxisRect(heat_);
        heat_->plotLayout()->addElement(0, 0, rect);
    }
    heat_->plotLayout()->addElement(0, 1, scale_);
    scale_->setMarginGroup(QCP::msTop | QCP::msBottom, group);
    if (std::isfinite(lowest)) {
        // A floor far below the loudest cell would wash the picture out.
        scale_->setDataRange(QCPRange(std::max(lowest, highest - 90.0), highest + 1e-6));
    }
    heatLabel_->setText(data_.empty() ? QString() : tr("Kurzor: najeďte myší na tepelnou mapu."));
    heat_->replot();
}

const EntryLevels* JournalWindow::findEntry(int colonyIndex, std::int64_t id) const {
    if (colonyIndex < 0 || colonyIndex >= static_cast<int>(data_.size())) return nullptr;
    const ColonyData& d = data_[static_cast<std::size_t>(colonyIndex)];
    for (const auto* list : {&d.entries, &d.references})
        for (const auto& e : *list)
            if (e.id == id) return &e;
    return nullptr;
}

std::vector<JournalWindow::Shown> JournalWindow::shownSpectra() const {
    std::vector<Shown> shown;
    for (const auto& [c, id] : picked_)
        if (const EntryLevels* e = findEntry(c, id)) shown.push_back({c, e});
    if (shown.empty()) // nothing picked: the newest of each colony
        for (std::size_t c = 0; c < data_.size(); ++c)
            if (!data_[c].entries.empty())
                shown.push_back({static_cast<int>(c), &data_[c].entries.back()});
    return shown;
}

void JournalWindow::drawSpectra() {
    spectra_->clearGraphs();
    spectra_->clearItems();
    spectra_->yAxis->setLabel(decibels_ ? tr("úroveň [dB vůči velikosti 1]") : tr("velikost"));
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    QStringList names;
    auto addCurve = [&](const EntryLevels& e, QString name, QPen pen) {
        if (e.levelDb.empty()) return; // read on its way (pickNearest)
        QVector<double> x(static_cast<int>(e.levelDb.size())), y(x.size());
        for (std::size_t k = 0; k < e.levelDb.size(); ++k) {
            x[static_cast<int>(k)] = e.FrequencyOf(k);
            y[static_cast<int>(k)] = decibels_ ? e.levelDb[k] : std::pow(10.0, e.levelDb[k] / 20.0);
        }
        if (!x.isEmpty()) {
            lowest = std::min(lowest, x.front());
            highest = std::max(highest, x.back());
        }
        if (!e.scaleKnown) name += tr(", frekvence bez kalibrace");
        // Two entries of one second still read apart.
        if (names.contains(name)) name += tr(" (záznam č. %1)").arg(e.id);
        names << name;
        QCPGraph* g = spectra_->addGraph();
        g->setData(x, y, true);
        g->setName(name);
        g->setPen(pen);
    };
    const std::vector<Shown> shown = shownSpectra();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const EntryLevels& e = *shown[i].second;
        addCurve(e,
                 e.kind == journal::Kind::Reference
                     ? tr("%1, referenční %2")
                           .arg(QString::fromStdString(e.colony), SecondsText(e.timeMs))
                     : tr("%1, %2").arg(QString::fromStdString(e.colony), SecondsText(e.timeMs)),
                 QPen(Colour(i), 1.5));
    }
    for (std::size_t c = 0; c < data_.size(); ++c)
        if (data_[c].reference) {
            QPen pen(Colour(c), 1.2, Qt::DashLine);
            addCurve(*data_[c].reference,
                     tr("%1, referenční (%2)")
                         .arg(QString::fromStdString(data_[c].colony),
                              SecondsText(data_[c].reference->timeMs)),
                     pen);
        }
    spectraLimits_ = std::isfinite(lowest) ? QCPRange(lowest, highest) : QCPRange();
    spectra_->rescaleAxes();
    if (spectra_->xAxis->range().upper > kShownHz)
        spectra_->xAxis->setRangeUpper(std::max(kShownHz, spectra_->xAxis->range().lower + 1.0));
    if (spectra_->graphCount() > 0) {
        auto* tracer = new QCPItemTracer(spectra_);
        tracer->setGraph(spectra_->graph(0));
        tracer->setInterpolating(false);
        tracer->setStyle(QCPItemTracer::tsCrosshair);
        tracer->setPen(QPen(QColor(0, 0, 0, 110)));
        tracer->setVisible(false);
    }
    cursor_ = {};
    cursorLabel_->setText(spectra_->graphCount() ? tr("Kurzor: najeďte myší na spektra.")
                                                 : QString());
    spectra_->replot();
    drawMarks();
}

// On the heat map: the time of each spectrum shown, in its curve's colour,
// and each reference entry, dashed.
void JournalWindow::drawMarks() {
    heat_->clearItems();
    const auto rects = heat_->axisRects();
    auto line = [&](QCPAxisRect* rect, std::int64_t timeMs, const QPen& pen) {
        auto* l = new QCPItemLine(heat_);
        l->setClipAxisRect(rect);
        for (QCPItemPosition* p : {l->start, l->end}) {
            p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            p->setAxisRect(rect);
            p->setTypeX(QCPItemPosition::ptPlotCoords);
            p->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        l->start->setCoords(Seconds(timeMs), 0.0);
        l->end->setCoords(Seconds(timeMs), 1.0);
        l->setPen(pen);
        l->setObjectName(pen.style() == Qt::DashLine ? QStringLiteral("reference")
                                                     : QStringLiteral("shown"));
    };
    const QPen reference(QColor(0x2c, 0xa0, 0x2c), 1.5, Qt::DashLine);
    for (std::size_t c = 0; c < data_.size() && c < static_cast<std::size_t>(rects.size()); ++c)
        for (const auto& r : data_[c].references)
            line(rects[static_cast<int>(c)], r.timeMs, reference);
    const std::vector<Shown> shown = shownSpectra();
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i].first < rects.size())
            line(rects[shown[i].first], shown[i].second->timeMs, QPen(Colour(i), 2.0));
    heat_->replot(QCustomPlot::rpQueuedReplot);
}

void JournalWindow::moveCursor(QMouseEvent* event) {
    if (spectra_->itemCount() == 0 || spectra_->graphCount() == 0) return;
    auto* tracer = qobject_cast<QCPItemTracer*>(spectra_->item(0));
    if (!tracer) return;
    const double hz = spectra_->xAxis->pixelToCoord(Position(event).x());
    tracer->setGraphKey(hz);
    tracer->setVisible(true);
    tracer->updatePosition();
    cursor_.valid = true;
    cursor_.hz = tracer->position->key();
    cursor_.level = tracer->position->value();
    cursorLabel_->setText(cursorText());
    spectra_->replot(QCustomPlot::rpQueuedReplot);
}

QString JournalWindow::cursorText() const {
    if (!cursor_.valid) return cursorLabel_->text();
    return decibels_ ? tr("Kurzor: %1 Hz, %2 dB (%3)")
                           .arg(cursor_.hz, 0, 'f', 1)
                           .arg(cursor_.level, 0, 'f', 1)
                           .arg(spectra_->graph(0)->name())
                     : tr("Kurzor: %1 Hz, velikost %2 (%3)")
                           .arg(cursor_.hz, 0, 'f', 1)
                           .arg(cursor_.level, 0, 'g', 5)
                           .arg(spectra_->graph(0)->name());
}

QString JournalWindow::heatCursorText() const {
    return heatLabel_->text();
}

QString JournalWindow::trendsCursorText() const {
    return trendsLabel_->text();
}

// Inside a map the wheel and a drag move the frequencies, on its time axis
// the time; with Shift a drag draws the box to zoom into.
void JournalWindow::heatPressed(QMouseEvent* event) {
    pressedAt_ = Position(event);
    QCPAxisRect* at = heat_->axisRectAt(pressedAt_);
    const Qt::Orientation along =
        at && pressedAt_.y() > at->rect().bottom() ? Qt::Horizontal : Qt::Vertical;
    for (QCPAxisRect* rect : heat_->axisRects())
        rect->setRangeDrag(along);
    heat_->setSelectionRectMode(event->modifiers() & Qt::ShiftModifier ? QCP::srmZoom
                                                                       : QCP::srmNone);
}

void JournalWindow::heatWheel(QWheelEvent* event) {
    QCPAxisRect* at = heat_->axisRectAt(event->position());
    const Qt::Orientation along =
        at && event->position().y() > at->rect().bottom() ? Qt::Horizontal : Qt::Vertical;
    for (QCPAxisRect* rect : heat_->axisRects())
        rect->setRangeZoom(along);
}

const EntryLevels* JournalWindow::referenceNear(int colonyIndex, QCPAxisRect* rect,
                                                double x) const {
    if (colonyIndex < 0 || colonyIndex >= static_cast<int>(data_.size())) return nullptr;
    const EntryLevels* best = nullptr;
    double nearest = 5.0; // pixels
    for (const auto& r : data_[static_cast<std::size_t>(colonyIndex)].references) {
        const double d =
            std::abs(rect->axis(QCPAxis::atBottom)->coordToPixel(Seconds(r.timeMs)) - x);
        if (d <= nearest) {
            nearest = d;
            best = &r;
        }
    }
    return best;
}

void JournalWindow::heatMoved(QMouseEvent* event) {
    const QPointF at = Position(event);
    QCPAxisRect* rect = heat_->axisRectAt(at);
    const int index = rect ? static_cast<int>(heat_->axisRects().indexOf(rect)) : -1;
    if (index < 0 || index >= static_cast<int>(grids_.size()) ||
        !rect->rect().contains(at.toPoint()))
        return;
    const QString colony = QString::fromStdString(data_[static_cast<std::size_t>(index)].colony);
    if (const EntryLevels* r = referenceNear(index, rect, at.x())) {
        heatLabel_->setText(tr("Kurzor: referenční záznam %1 (včelstvo %2), kliknutím jej "
                               "vyberete do spekter.")
                                .arg(SecondsText(r->timeMs), colony));
        return;
    }
    const double seconds = rect->axis(QCPAxis::atBottom)->pixelToCoord(at.x());
    const double hz = rect->axis(QCPAxis::atLeft)->pixelToCoord(at.y());
    const HeatGrid& g = grids_[static_cast<std::size_t>(index)];
    const auto ms = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
    double level = std::nan(""), rowHz = hz;
    if (g.rows > 0 && g.columns > 0 && g.columnMs > 0 && ms >= g.fromMs) {
        const std::int64_t col = (ms - g.fromMs) / g.columnMs;
        const long row = std::lround((hz - g.lowHz) / g.rowHz);
        if (col < g.columns && row >= 0 && row < g.rows) {
            level = g.value(static_cast<int>(col), static_cast<int>(row));
            rowHz = g.RowHz(static_cast<int>(row));
        }
    }
    heatLabel_->setText(std::isnan(level) ? tr("Kurzor: %1, %2 Hz, bez záznamu (včelstvo %3)")
                                                .arg(SecondsText(ms))
                                                .arg(rowHz, 0, 'f', 1)
                                                .arg(colony)
                                          : tr("Kurzor: %1, %2 Hz, %3 dB (včelstvo %4)")
                                                .arg(SecondsText(ms))
                                                .arg(rowHz, 0, 'f', 1)
                                                .arg(level, 0, 'f', 1)
                                                .arg(colony));
}

// The trends' cursor reads the point nearest to the mouse.
void JournalWindow::trendsMoved(QMouseEvent* event) {
    const QPointF at = Position(event);
    if (!trends_->axisRect()->rect().contains(at.toPoint())) return;
    double nearest = 30.0; // pixels
    QCPGraph* best = nullptr;
    double key = 0.0, value = 0.0;
    for (int i = 0; i < trends_->graphCount(); ++i) {
        QCPGraph* g = trends_->graph(i);
        const auto data = g->data();
        if (data->isEmpty()) continue;
        const double k = g->keyAxis()->pixelToCoord(at.x());
        auto it = data->findBegin(k, true);
        for (int n = 0; n < 3 && it != data->constEnd(); ++n, ++it) {
            if (!std::isfinite(it->value)) continue;
            const double d = std::hypot(g->keyAxis()->coordToPixel(it->key) - at.x(),
                                        g->valueAxis()->coordToPixel(it->value) - at.y());
            if (d < nearest) {
                nearest = d;
                best = g;
                key = it->key;
                value = it->value;
            }
        }
    }
    const auto ms = [](double s) { return static_cast<std::int64_t>(std::llround(s * 1000.0)); };
    if (!best) {
        trendsLabel_->setText(
            tr("Kurzor: %1").arg(SecondsText(ms(trends_->xAxis->pixelToCoord(at.x())))));
        return;
    }
    trendsLabel_->setText((best->valueAxis() == trends_->yAxis2 ? tr("Kurzor: %1, %2: %3 Hz")
                                                                : tr("Kurzor: %1, %2: %3 dB"))
                              .arg(SecondsText(ms(key)), best->name())
                              .arg(value, 0, 'f', 1));
}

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
    if (row < 0 || row >= static_cast<int>(eventList_.size())) return;
    const journal::Event& e = eventList_[static_cast<std::size_t>(row)];
    picked_.clear();
    for (std::size_t c = 0; c < data_.size(); ++c) {
        if (data_[c].colony != e.colony) continue;
        for (const EntryLevels& entry : data_[c].entries)
            if (std::binary_search(e.entries.begin(), e.entries.end(), entry.id))
                picked_.emplace_back(static_cast<int>(c), entry.id);
    }
    // The last ones, as many as the spectra show.
    if (picked_.size() > kMaxPicked)
        picked_.erase(picked_.begin(), picked_.end() - static_cast<std::ptrdiff_t>(kMaxPicked));
    drawSpectra();
}

bool JournalWindow::pickNearest(int colonyIndex, std::int64_t timeMs) {
    if (colonyIndex < 0 || colonyIndex >= static_cast<int>(data_.size())) return false;
    const auto& entries = data_[static_cast<std::size_t>(colonyIndex)].entries;
    if (entries.empty()) return false;
    auto at = std::lower_bound(entries.begin(), entries.end(), timeMs,
                               [](const EntryLevels& e, std::int64_t t) { return e.timeMs < t; });
    if (at == entries.end() ||
        (at != entries.begin() && timeMs - std::prev(at)->timeMs < at->timeMs - timeMs))
        at = at == entries.begin() ? at : std::prev(at);
    const std::pair<int, std::int64_t> pick{colonyIndex, at->id};
    if (std::find(picked_.begin(), picked_.end(), pick) == picked_.end()) {
        picked_.push_back(pick);
        if (picked_.size() > kMaxPicked) picked_.erase(picked_.begin());
    }
    // A long selection holds few entries' levels: the journal is asked for these.
    if (at->levelDb.empty()) {
        levelsWanted_.emplace_back(data_[static_cast<std::size_t>(colonyIndex)].colony, at->timeMs);
        ask();
    }
    drawSpectra();
    return true;
}

void JournalWindow::showTimeRange(std::int64_t fromMs, std::int64_t toMs) {
    if (toMs <= fromMs) return;
    zoom_ = std::pair<std::int64_t, std::int64_t>(fromMs, toMs);
    zoomWanted_ = true;
    ask();
}

void JournalWindow::showWholeRange() {
    reload();
}

void JournalWindow::heatClicked(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if ((Position(event) - pressedAt_).manhattanLength() > 4) return;
    QCPAxisRect* rect = heat_->axisRectAt(Position(event));
    if (!rect) return;
    const auto rects = heat_->axisRects();
    const int index = static_cast<int>(rects.indexOf(rect));
    // A reference's mark is picked where it is hit; elsewhere the nearest recording.
    if (const EntryLevels* r = referenceNear(index, rect, Position(event).x())) {
        const std::pair<int, std::int64_t> pick{index, r->id};
        if (std::find(picked_.begin(), picked_.end(), pick) == picked_.end()) {
            picked_.push_back(pick);
            if (picked_.size() > kMaxPicked) picked_.erase(picked_.begin());
        }
        drawSpectra();
        return;
    }
    const double seconds = rect->axis(QCPAxis::atBottom)->pixelToCoord(Position(event).x());
    pickNearest(index, static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

void JournalWindow::drawTrends() {
    trends_->clearGraphs();
    std::size_t colour = 0;
    // One colony: a colour for each series. Several: a colour for each
    // colony and a line for each band, so the legend names each once.
    const bool several = data_.size() > 1;
    const Qt::PenStyle lines[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                  Qt::DashDotDotLine};
    auto bandPen = [&](std::size_t colony, std::size_t band) {
        if (!several) return QPen(Colour(colour++), 1.0);
        return QPen(Colour(colony), 1.0, lines[band % (sizeof lines / sizeof lines[0])]);
    };
    auto keyOnly = [&](const QString& name, const QPen& pen, bool dots) {
        QCPGraph* g = trends_->addGraph(trends_->xAxis, trends_->yAxis);
        g->setName(name);
        g->setPen(pen);
        if (dots) {
            g->setLineStyle(QCPGraph::lsNone);
            g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, pen.color(), 3));
        }
    };
    if (several) {
        for (std::size_t c = 0; c < data_.size(); ++c)
            keyOnly(tr("včelstvo %1").arg(QString::fromStdString(data_[c].colony)),
                    QPen(Colour(c), 2.0), false);
        for (std::size_t b = 0; b < bands_.size(); ++b)
            keyOnly(tr("%1–%2 Hz").arg(bands_[b].lowHz).arg(bands_[b].highHz),
                    QPen(Qt::black, 1.0, lines[b % (sizeof lines / sizeof lines[0])]), false);
        keyOnly(tr("nejsilnější maximum"), QPen(Qt::black), true);
    }
    for (std::size_t c = 0; c < data_.size(); ++c) {
        const auto& d = data_[c];
        std::vector<const EntryLevels*> ptrs;
        for (const auto& e : d.entries)
            ptrs.push_back(&e);
        const std::int64_t spacing = TypicalSpacingMs(ptrs);
        const std::int64_t hold = spacing + spacing / 2;
        const QString prefix =
            several ? QString::fromStdString(d.colony) + QStringLiteral(": ") : QString();
        auto series = [&](auto valueOf, QCPAxis* axis, const QString& name, QPen pen, bool dots) {
            QVector<double> x, y;
            x.reserve(static_cast<int>(d.entries.size() * 2));
            y.reserve(x.capacity());
            for (std::size_t i = 0; i < d.entries.size(); ++i) {
                const auto& e = d.entries[i];
                // A gap in the journal breaks the line.
                if (i > 0 && spacing > 0 && e.timeMs - d.entries[i - 1].timeMs > hold) {
                    x << Seconds(d.entries[i - 1].timeMs + spacing);
                    y << std::nan("");
                }
                x << Seconds(e.timeMs);
                y << valueOf(e);
            }
            QCPGraph* g = trends_->addGraph(trends_->xAxis, axis);
            g->setData(x, y, true);
            g->setName(name);
            g->setPen(pen);
            if (several) g->removeFromLegend();
            if (dots) {
                g->setLineStyle(QCPGraph::lsNone);
                g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, pen.color(), 3));
            }
        };
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            const Band& band = bands_[b];
            series(
                [&](const EntryLevels& e) {
                    if (!e.levelDb.empty()) return BandLevelDb(e, band);
                    return b < e.bandDb.size() ? e.bandDb[b] : std::nan("");
                },
                trends_->yAxis, prefix + tr("%1–%2 Hz").arg(band.lowHz).arg(band.highHz),
                bandPen(c, b), false);
        }
        series([](const EntryLevels& e) { return e.strongestHz; }, trends_->yAxis2,
               prefix + tr("nejsilnější maximum"),
               several ? QPen(Colour(c)) : QPen(Colour(colour++)), true);
    }
    trends_->rescaleAxes();
    // A little room above and below, so no point sits on the frame.
    for (QCPAxis* axis : {trends_->yAxis, trends_->yAxis2})
        axis->scaleRange(1.1);
    trends_->xAxis->setRange(timeLimits_);
    trendsLabel_->setText(data_.empty() ? QString() : tr("Kurzor: najeďte myší na trendy."));
    trends_->replot();
}

bool JournalWindow::exportCsv(const QString& path, journal::CsvLayout layout, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // A journal of its own: the window's is read on the reader's thread.
    std::unique_ptr<journal::Journal> journal;
    try {
        journal = journal::Journal::Open(location_, journal::OpenMode::ReadOnly);
    } catch (const journal::Error& e) {
        return fail(journaltext::Sentence(journaltext::ErrorText(e)));
    }
    // By the rules of every file the program writes (rt::FileReplacer): a
    // failed export leaves no half file, a device is written, not replaced.
    try {
        journal::ExportCsvToFile(*journal, selectionQuery(), layout,
                                 QFile::encodeName(path).toStdString());
    } catch (const journal::Error& e) {
        return fail(journaltext::Sentence(journaltext::ErrorText(e)));
    } catch (const std::exception& e) {
        return fail(tr("Soubor %1 nelze zapsat (%2).").arg(path, QString::fromStdString(e.what())));
    }
    return true;
}

// The plot drawn into memory in the format its name asks for; empty when
// it cannot be drawn.
static QByteArray DrawnPlot(QCustomPlot* plot, const QString& suffix) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (suffix == QStringLiteral("png")) {
        // Twice the pixels on screen, so the picture stays sharp in print.
        const QPixmap picture = plot->toPixmap(plot->width(), plot->height(), 2.0);
        if (!picture.save(&buffer, "PNG")) return {};
    } else if (suffix == QStringLiteral("pdf")) {
        // One page the plot's size, in points, as a vector drawing.
        QPdfWriter pdf(&buffer);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(plot->size()), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(plot->objectName());
        QCPPainter painter;
        if (!painter.begin(&pdf)) return {};
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        plot->toPainter(&painter, plot->width(), plot->height());
        if (!painter.end()) return {};
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(plot->size());
        svg.setViewBox(QRect(QPoint(0, 0), plot->size()));
        svg.setTitle(plot->objectName());
        QCPPainter painter;
        if (!painter.begin(&svg)) return {};
        plot->toPainter(&painter, plot->width(), plot->height());
        if (!painter.end()) return {};
    }
    return bytes;
}

bool JournalWindow::savePlot(QCustomPlot* plot, const QString& path, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("pdf") &&
        suffix != QStringLiteral("svg")) {
        if (error) *error = tr("Graf lze uložit jako PNG, SVG nebo PDF (%1).").arg(path);
        return false;
    }
    const QByteArray bytes = DrawnPlot(plot, suffix);
    if (bytes.isEmpty()) {
        if (error) *error = tr("Soubor %1 nelze zapsat.").arg(path);
        return false;
    }
    // By the rules of every file the program writes: replaced only when
    // complete, a device or a pipe written in place, only the links the
    // kernel would follow followed.
    try {
        rt::FileReplacer file(QFile::encodeName(path).toStdString());
        file.Commit(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& e) {
        if (error)
            *error = tr("Soubor %1 nelze zapsat (%2).").arg(path, QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

QString JournalWindow::plotTitle(QCustomPlot* plot) const {
    const QString what = plot == heat_      ? tr("Tepelná mapa")
                         : plot == spectra_ ? tr("Spektra")
                                            : tr("Trendy");
    const QStringList colonies = selectedColonies();
    const QString who = colonies.size() == 1
                            ? tr("včelstvo %1").arg(colonies.front())
                            : tr("včelstva %1").arg(colonies.join(QStringLiteral(", ")));
    const auto ms = [](double s) { return static_cast<std::int64_t>(std::llround(s * 1000.0)); };
    return tr("%1 – %2 – %3 až %4 (UTC)")
        .arg(what, who, TimeText(ms(timeLimits_.lower)), TimeText(ms(timeLimits_.upper)));
}

bool JournalWindow::exportPlot(QCustomPlot* plot, const QString& path, QString* error) {
    // The title is the picture's own, not the window's: added for the file only.
    QFont bold = font();
    bold.setBold(true);
    auto* title = new QCPTextElement(plot, plotTitle(plot), bold);
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, title);
    if (plot != heat_) fitLegend(plot);
    const bool ok = savePlot(plot, path, error);
    plot->plotLayout()->remove(title);
    plot->plotLayout()->simplify();
    plot->replot();
    return ok;
}

void JournalWindow::askExportCsv(journal::CsvLayout layout) {
    QString path = QFileDialog::getSaveFileName(this, tr("Export do CSV"),
                                                QStringLiteral("journal.csv"), tr("CSV (*.csv)"));
    if (path.isEmpty()) return;
    // A name typed without its suffix gets it, as the pictures get ".bmp".
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    QString error;
    if (exportCsv(path, layout, &error))
        showStatus(tr("Uloženo do %1.").arg(path));
    else
        ui::ShowMessage(windowTitle(), error, ui::Box::Warning, this);
}

void JournalWindow::askSavePlot(QCustomPlot* plot, const QString& name) {
    QString selected;
    QString path =
        QFileDialog::getSaveFileName(this, tr("Uložit graf"), name + QStringLiteral(".png"),
                                     tr("PNG (*.png);;SVG (*.svg);;PDF (*.pdf)"), &selected);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) {
        // The suffix of the filter chosen, "PNG (*.png)" giving ".png".
        const qsizetype star = selected.indexOf(QStringLiteral("*."));
        path += star >= 0 ? selected.mid(star + 1).chopped(1) : QStringLiteral(".png");
    }
    QString error;
    if (exportPlot(plot, path, &error))
        showStatus(tr("Uloženo do %1.").arg(path));
    else
        ui::ShowMessage(windowTitle(), error, ui::Box::Warning, this);
}

} // namespace journalwindow
