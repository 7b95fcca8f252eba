// The spectra: the entries picked (or each colony's newest) over the
// colony's reference, their times marked on the heat maps, the cursor.
#include "journalwindow/journal_window.h"

#include <QLabel>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "journalwindow/event_mark.h"
#include "journalwindow/journal_window_internal.h"

namespace journalwindow {

// Searches the entries first, then the references, one by one. A colony index out of range or an
// id not held gives null. The pointer leads into data_ itself, so don't keep it across a change to
// those lists.
const EntryLevels* JournalWindow::findEntry(int colonyIndex, std::int64_t id) const {
    if (colonyIndex < 0 || colonyIndex >= static_cast<int>(data_.size())) return nullptr;
    const ColonyData& d = data_[static_cast<std::size_t>(colonyIndex)];
    for (const auto* list : {&d.entries, &d.references})
        for (const auto& e : *list)
            if (e.id == id) return &e;
    return nullptr;
}

// Picks that findEntry() no longer finds are dropped. The order of the result matters:
// drawSpectra() and drawMarks() both colour by place in this list, which is what ties a mark to
// its curve.
std::vector<JournalWindow::Shown> JournalWindow::shownSpectra() const {
    std::vector<Shown> shown;
    for (const auto& [c, id] : picked_)
        if (const EntryLevels* e = findEntry(c, id)) shown.push_back({c, e});
    // Tests what was found, not picked_, so picks that have all gone from the data also fall back
    // to the newest.
    if (shown.empty()) // nothing picked: the newest of each colony
        for (std::size_t c = 0; c < data_.size(); ++c)
            if (!data_[c].entries.empty())
                shown.push_back({static_cast<int>(c), &data_[c].entries.back()});
    return shown;
}

// Rebuilds all curves from scratch, then redraws the heat map's marks so both show the same
// selection. The items are cleared first because moveCursor() expects the tracer as item 0.
void JournalWindow::drawSpectra() {
    spectra_->clearGraphs();
    spectra_->clearItems();
    spectra_->yAxis->setLabel(decibels_ ? tr("úroveň [dB vůči velikosti 1]") : tr("velikost"));
    // Start at plus and minus infinity, so the first curve sets both; lowest still infinite after
    // the loops means no curve was drawn.
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    QStringList names;
    auto addCurve = [&](const EntryLevels& e, QString name, QPen pen) {
        if (e.levelDb.empty()) return; // read on its way (pickNearest)
        QVector<double> x(static_cast<int>(e.levelDb.size())), y(x.size());
        for (std::size_t k = 0; k < e.levelDb.size(); ++k) {
            x[static_cast<int>(k)] = e.FrequencyOf(k);
            // Undoes the decibels: -20 dB becomes 10^(-20/20) = 0.1.
            y[static_cast<int>(k)] = decibels_ ? e.levelDb[k] : std::pow(10.0, e.levelDb[k] / 20.0);
        }
        if (!x.isEmpty()) {
            // The ends are the extremes, as frequency rises with the bin.
            lowest = std::min(lowest, x.front());
            highest = std::max(highest, x.back());
        }
        if (!e.scaleKnown) name += tr(", frekvence bez kalibrace");
        // Two entries of one second still read apart.
        if (names.contains(name)) name += tr(" (záznam č. %1)").arg(e.id);
        names << name;
        QCPGraph* g = spectra_->addGraph();
        // True says the keys are already in ascending order, so QCustomPlot doesn't sort them.
        g->setData(x, y, true);
        g->setName(name);
        g->setPen(pen);
    };
    const std::vector<Shown> shown = shownSpectra();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const EntryLevels& e = *shown[i].second;
        // The colour goes by i, not by the number of graphs: an entry skipped for lack of levels
        // still uses up its colour, so the rest keep matching their marks.
        addCurve(e,
                 e.kind == journal::Kind::Reference
                     ? tr("%1, referenční %2")
                           .arg(QString::fromStdString(e.colony), SecondsText(e.timeMs))
                     : tr("%1, %2").arg(QString::fromStdString(e.colony), SecondsText(e.timeMs)),
                 QPen(Colour(i), 1.5));
    }
    for (std::size_t c = 0; c < data_.size(); ++c)
        if (data_[c].reference) {
            // Coloured by colony, which equals the solid curve's colour when nothing is picked and
            // every colony has an entry.
            QPen pen(Colour(c), 1.2, Qt::DashLine);
            addCurve(*data_[c].reference,
                     tr("%1, referenční (%2)")
                         .arg(QString::fromStdString(data_[c].colony),
                              SecondsText(data_[c].reference->timeMs)),
                     pen);
        }
    spectraLimits_ = std::isfinite(lowest) ? QCPRange(lowest, highest) : QCPRange();
    spectra_->rescaleAxes();
    // Cuts only the view; the data above stays in the graphs. The max() keeps the range at least 1
    // Hz wide when the spectra start near or above kShownHz.
    if (spectra_->xAxis->range().upper > kShownHz)
        spectra_->xAxis->setRangeUpper(std::max(kShownHz, spectra_->xAxis->range().lower + 1.0));
    if (spectra_->graphCount() > 0) {
        // The plot owns the tracer, and clearItems() deletes it on the next redraw. It follows the
        // first curve only and stays hidden until the mouse moves.
        auto* tracer = new QCPItemTracer(spectra_);
        tracer->setGraph(spectra_->graph(0));
        // Snaps to a recorded bin, so the cursor reads a real value and not one between two bins.
        tracer->setInterpolating(false);
        tracer->setStyle(QCPItemTracer::tsCrosshair);
        tracer->setPen(QPen(QColor(0, 0, 0, 110)));
        tracer->setVisible(false);
    }
    // The old reading belonged to curves now deleted.
    cursor_ = {};
    cursorLabel_->setText(spectra_->graphCount() ? tr("Kurzor: najeďte myší na spektra.")
                                                 : QString());
    spectra_->replot();
    drawMarks();
}

// On the heat map: the colony's events, the time of each spectrum shown, in
// its curve's colour, and each reference entry, dashed.
void JournalWindow::drawMarks() {
    // Removes the event marks too, so markEvents() has to run again for each colony below.
    heat_->clearItems();
    const auto rects = heat_->axisRects();
    auto line = [&](QCPAxisRect* rect, std::int64_t timeMs, const QPen& pen) {
        auto* l = new QCPItemLine(heat_);
        l->setClipAxisRect(rect);
        for (QCPItemPosition* p : {l->start, l->end}) {
            p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            p->setAxisRect(rect);
            // The time follows the axis, while the height is a fraction of the rect from 0 at the
            // top to 1 at the bottom, so the line spans the whole map at any zoom.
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
    // Bounded by both lists: a colony without an axis rect of its own gets no marks.
    for (std::size_t c = 0; c < data_.size() && c < static_cast<std::size_t>(rects.size()); ++c) {
        markEvents(heat_, rects[static_cast<int>(c)], c, false, true);
        for (const auto& r : data_[c].references)
            line(rects[static_cast<int>(c)], r.timeMs, reference);
    }
    const std::vector<Shown> shown = shownSpectra();
    // Drawn after the references, so a shown entry that is itself a reference has its solid line
    // on top.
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
    // The tracer would otherwise move only at the next replot, and the key and value read below
    // would be those of the previous position.
    tracer->updatePosition();
    cursor_.valid = true;
    cursor_.hz = tracer->position->key();
    cursor_.level = tracer->position->value();
    cursorLabel_->setText(cursorText());
    spectra_->replot(QCustomPlot::rpQueuedReplot);
}

// The level was read off the plotted curve, so it is already in the unit decibels_ selects. A
// valid cursor implies that graph 0 exists, as drawSpectra() resets cursor_ whenever it replaces
// the graphs.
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

} // namespace journalwindow
