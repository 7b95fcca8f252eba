// The journal window's widgets: the colony list, the events, the selection
// of period and bands, the three plots each with its cursor line, the status.
#include "journalwindow/journal_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include "journalwindow/journal_window_internal.h"

namespace journalwindow {

namespace {

// Each plot with the line its cursor reads below it.
QWidget* WithLabel(QWidget* plots, QCustomPlot* plot, QLabel** label) {
    // The box is the pane the caller puts into the splitter. It owns both the plot and the new
    // label, and the label's pointer goes back through `label`, so a member such as heatLabel_ is
    // null until this has run.
    auto* box = new QWidget(plots);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // makePlot created the plot as a child of the splitter, which takes a child widget as a pane
    // of its own. Moving it into the box leaves one pane for plot and label together.
    plot->setParent(box);
    *label = new QLabel(box);
    (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long reading (an event's explanation) is cut, never widens the window
    // under the mouse that reads it.
    (*label)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Only the plot has a stretch, so added height goes to it and the label keeps the height of
    // its text.
    layout->addWidget(plot, 1);
    layout->addWidget(*label);
    return box;
}

} // namespace

// The order of the calls is the order on screen: the side panel fills from top to bottom, the
// plots likewise. The side panel is built first, so heat_, spectra_ and trends_ are still null
// while its controls are set up; nothing there may draw.
void JournalWindow::buildUi() {
    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* side = new QWidget(split);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(6, 6, 6, 6);
    buildColonyList(side, sideLayout);
    buildEventList(side, sideLayout);
    sideLayout->addLayout(buildSelectionBar(side));
    buildHint(side, sideLayout);

    auto* plots = new QSplitter(Qt::Vertical, split);
    QWidget* heatBox = buildHeatMapPlot(plots);
    QWidget* spectraBox = buildSpectraPlot(plots);
    QWidget* trendsBox = buildTrendsPlot(plots);
    // The indices of the stretch factors and the sizes below follow this order: 0 heat map, 1
    // spectra, 2 trends.
    plots->addWidget(heatBox);
    plots->addWidget(spectraBox);
    plots->addWidget(trendsBox);
    // The same 3:2:2 as the starting sizes, 420 to 280 to 280, so the shares hold when the window
    // grows.
    plots->setStretchFactor(0, 3);
    plots->setStretchFactor(1, 2);
    plots->setStretchFactor(2, 2);
    // Shares of their own, not what the plots hint at: the journal's answer
    // may come after the window is shown.
    plots->setSizes({420, 280, 280});
    split->addWidget(side);
    split->addWidget(plots);
    // Index 1 is the plots. The side panel has no stretch, so a wider window gives its new width
    // to the plots.
    split->setStretchFactor(1, 1);
    // Shares more than pixels: the splitter scales them to its real width, here 330 of 1200 for
    // the side panel.
    split->setSizes({330, 870});
    setCentralWidget(split);
    buildStatusBar();
}

void JournalWindow::buildColonyList(QWidget* side, QVBoxLayout* sideLayout) {
    auto* listLabel = new QLabel(tr("&Včelstva"), side);
    colonies_ = new QTreeWidget(side);
    listLabel->setBuddy(colonies_);
    colonies_->setColumnCount(4);
    colonies_->setHeaderLabels(
        {tr("Včelstvo"), tr("Záznamů"), tr("První (UTC)"), tr("Poslední (UTC)")});
    colonies_->setRootIsDecorated(false);
    colonies_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    colonies_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // updatingList_ is set while the program itself changes the list, so that such a change does
    // not start a reload.
    connect(colonies_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (updatingList_) return;
        // A pick is stored by colony index, and another selection may give that index to another
        // colony. The picks have to go before the reload.
        picked_.clear();
        reload();
    });
    sideLayout->addWidget(listLabel);
    sideLayout->addWidget(colonies_, 1);
}

void JournalWindow::buildEventList(QWidget* side, QVBoxLayout* sideLayout) {
    auto* eventsLabel = new QLabel(tr("&Události:"), side);
    events_ = new QListWidget(side);
    events_->setObjectName(QStringLiteral("events"));
    eventsLabel->setBuddy(events_);
    sideLayout->addWidget(eventsLabel);
    sideLayout->addWidget(events_);
    // Two signals lead to the same slot. This one follows the keyboard too, and passes -1 when no
    // row is current.
    connect(events_, &QListWidget::currentRowChanged, this, &JournalWindow::eventClicked);
    // A click on the row that is already current changes no row, so only this signal lets the
    // event be picked again. A click on another row reaches eventClicked through both, so a second
    // call must do no harm.
    connect(events_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { eventClicked(events_->row(item)); });
}

// The period, its dates, the trends' bands, the spectra's scale.
QFormLayout* JournalWindow::buildSelectionBar(QWidget* side) {
    auto* form = new QFormLayout;
    periodBox_ = new QComboBox(side);
    // The order must match the enum Period, as the index is cast both ways: 0 is Day, 3 is All, 4
    // is Dates. A new period needs its place in both.
    periodBox_->addItems({tr("Poslední den"), tr("Poslední týden"), tr("Poslední měsíc"), tr("Vše"),
                          tr("Mezi daty")});
    periodBox_->setCurrentIndex(static_cast<int>(period_));
    // `activated` comes only from the user's choice, so setting the box's index in code does not
    // call setPeriod again.
    connect(periodBox_, &QComboBox::activated, this,
            [this](int i) { setPeriod(static_cast<Period>(i)); });
    form->addRow(tr("&Období:"), periodBox_);
    // The day in UTC, as the plots show time. At 00:30 in a zone two hours ahead it is still
    // yesterday's date.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // Set whatever the period is, so the choice of dates starts with a range: on the 10th, from
    // the 3rd to the 10th.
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
    // Sent by Enter and by losing the focus. Text that cannot be read changes no bands and stays
    // in the field to be corrected.
    connect(bandsEdit_, &QLineEdit::editingFinished, this, [this] {
        if (!setBands(bandsEdit_->text()))
            showStatus(tr("Pásma nelze přečíst: zapište je jako 100-300, 300-500, 500-700."));
    });
    form->addRow(tr("&Pásma (Hz):"), bandsEdit_);
    decibelBox_ = new QCheckBox(tr("Spektra v &dB"), side);
    // Checked before the signal is connected: otherwise the change to checked would call
    // setDecibels while spectra_ is still null.
    decibelBox_->setChecked(decibels_);
    connect(decibelBox_, &QCheckBox::toggled, this, &JournalWindow::setDecibels);
    form->addRow(decibelBox_);
    auto* clear = new QPushButton(tr("&Zrušit vybraná spektra"), side);
    // Dropping the picks changes neither the selection nor the period, so the spectra are drawn
    // again without a reload.
    connect(clear, &QPushButton::clicked, this, [this] {
        picked_.clear();
        drawSpectra();
    });
    form->addRow(clear);
    return form;
}

void JournalWindow::buildHint(QWidget* side, QVBoxLayout* sideLayout) {
    auto* hint = new QLabel(
        tr("Kliknutím do tepelné mapy vyberete záznam do spekter, čárkovaná čára je referenční "
           "záznam („Uložit záznam“).\n"
           "Barevné pruhy nahoře jsou události včelstva: najetím myší je přečtete, kliknutím "
           "vyberete jejich záznamy.\n"
           "Kolečko a tažení v mapě mění frekvence, na časové ose čas; Shift a tažení přiblíží "
           "výřez; Ctrl+0 vrátí celé období.\n"
           "Úrovně jsou v dB vůči velikosti 1 (složka spektra před zesílením výstupu)."),
        side);
    // Without wrapping, the longest line would set the least width of the side panel.
    hint->setWordWrap(true);
    sideLayout->addWidget(hint);
}

QCustomPlot* JournalWindow::makePlot(QWidget* plots, const QString& name) {
    auto* p = new QCustomPlot(plots);
    // The name is used beyond lookup: it is the title inside a saved PDF or SVG and the file name
    // the save dialog suggests.
    p->setObjectName(name);
    p->setMinimumSize(320, 160);
    p->setContextMenuPolicy(Qt::CustomContextMenu);
    // A year of entries is drawn as polylines between gaps, not point by point.
    p->setPlottingHint(QCP::phFastPolylines, true);
    // The menu lives on the stack and exec() waits until it closes, so its actions and their
    // shortcut last only that long. The position arrives in the plot's coordinates and exec()
    // needs the screen's.
    connect(p, &QWidget::customContextMenuRequested, this, [this, p, name](const QPoint& at) {
        QMenu menu(p);
        menu.addAction(tr("Uložit graf…"), this, [this, p, name] { askSavePlot(p, name); });
        menu.addAction(tr("Obnovit zobrazení"), QKeySequence(Qt::CTRL | Qt::Key_0), this,
                       &JournalWindow::resetView);
        menu.exec(p->mapToGlobal(at));
    });
    return p;
}

QWidget* JournalWindow::buildHeatMapPlot(QWidget* plots) {
    heat_ = makePlot(plots, QStringLiteral("heatmap"));
    QWidget* heatBox = WithLabel(plots, heat_, &heatLabel_);
    // A click (not a drag) on the heat map picks the entry under it.
    connect(heat_, &QCustomPlot::mousePress, this, &JournalWindow::heatPressed);
    // QCustomPlot sends this signal before it zooms by itself, so heatWheel runs ahead of the
    // built-in zoom.
    connect(heat_, &QCustomPlot::mouseWheel, this, &JournalWindow::heatWheel);
    connect(heat_, &QCustomPlot::mouseRelease, this, &JournalWindow::heatClicked);
    connect(heat_, &QCustomPlot::mouseMove, this, &JournalWindow::heatMoved);
    heat_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    return heatBox;
}

QWidget* JournalWindow::buildSpectraPlot(QWidget* plots) {
    // The same arrangement as WithLabel makes, built here by hand.
    auto* spectraBox = new QWidget(plots);
    auto* spectraLayout = new QVBoxLayout(spectraBox);
    spectraLayout->setContentsMargins(0, 0, 0, 0);
    spectra_ = makePlot(plots, QStringLiteral("spectra"));
    spectra_->setParent(spectraBox);
    cursorLabel_ = new QLabel(spectraBox);
    cursorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cursorLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    spectraLayout->addWidget(spectra_, 1);
    spectraLayout->addWidget(cursorLabel_);
    spectra_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    connect(spectra_, &QCustomPlot::mouseMove, this, &JournalWindow::moveCursor);
    spectra_->xAxis->setLabel(tr("frekvence [Hz]"));
    spectra_->xAxis->grid()->setSubGridVisible(true);
    // The limits are still empty at this point, so their address is handed over, not their value.
    keepValueAxis(spectra_->xAxis, &spectraLimits_);
    placeLegend(spectra_);
    return spectraBox;
}

QWidget* JournalWindow::buildTrendsPlot(QWidget* plots) {
    trends_ = makePlot(plots, QStringLiteral("trends"));
    QWidget* trendsBox = WithLabel(plots, trends_, &trendsLabel_);
    trends_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Drag and wheel move time only; neither the levels nor the frequencies on the vertical axes
    // follow the mouse.
    trends_->axisRect()->setRangeDrag(Qt::Horizontal);
    trends_->axisRect()->setRangeZoom(Qt::Horizontal);
    connect(trends_, &QCustomPlot::mouseMove, this, &JournalWindow::trendsMoved);
    // A press may be the start of a drag, so it picks nothing and only notes where it began.
    connect(trends_, &QCustomPlot::mousePress, this,
            [this](QMouseEvent* event) { trendsPressedAt_ = Position(event); });
    connect(trends_, &QCustomPlot::mouseRelease, this, &JournalWindow::trendsClicked);
    trends_->xAxis->setTicker(timeTicker());
    trends_->xAxis->setLabel(tr("čas (UTC)"));
    trends_->yAxis->setLabel(tr("úroveň pásma [dB vůči velikosti 1]"));
    // QCustomPlot hides the right axis unless told otherwise. It carries the maximum in Hz, which
    // cannot share the left axis with levels in dB.
    trends_->yAxis2->setVisible(true);
    trends_->yAxis2->setLabel(tr("nejsilnější maximum [Hz]"));
    keepTimeAxis(trends_->xAxis);
    placeLegend(trends_);
    return trendsBox;
}

void JournalWindow::buildStatusBar() {
    status_ = new QLabel(this);
    statusBar()->addWidget(status_, 1);
    notice_ = new QLabel(this);
    // A permanent widget sits at the right end and is not covered by the status bar's temporary
    // messages, as status_ would be.
    statusBar()->addPermanentWidget(notice_);
}

} // namespace journalwindow
