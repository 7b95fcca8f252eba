// The heat maps: drawn from the journal's grids, read under the mouse, a
// click picking the entry for the spectra.
#include "journalwindow/journal_window.h"

#include <QLabel>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "journalwindow/event_mark.h"
#include "journalwindow/journal_window_internal.h"

namespace journalwindow {

namespace {

// A map's cells written at once rather than through setCell, one call and
// its checks per cell (a year of ten colonies is millions of them). They lie
// row by row: value index * key size + key index.
struct MapCells : QCPColorMapData {
    static double* Of(QCPColorMapData& d) { return d.*(&MapCells::mData); }
    static void Written(QCPColorMapData& d, const QCPRange& bounds) {
        d.*(&MapCells::mDataBounds) = bounds;
        d.*(&MapCells::mDataModified) = true;
    }
};

} // namespace

void JournalWindow::drawHeatMaps() {
    heat_->clearItems(); // the marks sit on the axes about to go
    heat_->clearPlottables();
    heat_->plotLayout()->clear(); // deletes the axis rects and the colour scale
    maps_.clear();
    scale_ = new QCPColorScale(heat_);
    scale_->setType(QCPAxis::atRight);
    scale_->axis()->setLabel(tr("úroveň [dB vůči velikosti 1]"));
    QCPColorGradient gradient(QCPColorGradient::gpThermal);
    gradient.setNanHandling(QCPColorGradient::nhTransparent);
    scale_->setGradient(gradient);

    // The time shown is the trends' (every time axis shows the same); the
    // grids come from the journal, the period's or those of a zoom.
    const QCPRange shown = trends_->xAxis->range();
    auto* group = new QCPMarginGroup(heat_);
    for (std::size_t i = 0; i < data_.size(); ++i) {
        const auto& d = data_[i];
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
        map->setColorScale(scale_);
        maps_.push_back(map);
        rect->setRangeDrag(Qt::Vertical);
        rect->setRangeZoom(Qt::Vertical);
    }
    if (data_.empty()) {
        auto* rect = new QCPAxisRect(heat_);
        heat_->plotLayout()->addElement(0, 0, rect);
    }
    heat_->plotLayout()->addElement(0, 1, scale_);
    scale_->setMarginGroup(QCP::msTop | QCP::msBottom, group);
    fillHeatMaps();
    for (std::size_t i = 0; i < maps_.size(); ++i) {
        // A colony's sound lies below 1 kHz; the wheel and a drag show the
        // rest, never beyond what was recorded.
        QCPAxis* hz = maps_[i]->valueAxis();
        hz->setRange(heatViews_[i]);
        const double narrowest = 4 * std::max(grids_[i].rowHz, 1e-3);
        connect(hz, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, hz, i, narrowest](const QCPRange& r) {
                    if (i >= heatLimits_.size() || heatLimits_[i].size() <= 0.0) return;
                    const QCPRange kept = Clamped(r, heatLimits_[i], narrowest);
                    if (kept != r) hz->setRange(kept);
                });
    }
    heatLabel_->setText(data_.empty() ? QString() : tr("Kurzor: najeďte myší na tepelnou mapu."));
    drawMarks();
    heat_->replot();
}

// The grids into the maps drawn, their axes kept: a zoom's arrive while
// the mouse may still be dragging them.
void JournalWindow::fillHeatMaps() {
    if (grids_.size() != data_.size()) grids_.assign(data_.size(), HeatGrid{});
    heatLimits_.assign(maps_.size(), QCPRange());
    heatViews_.assign(maps_.size(), QCPRange(0, kShownHz));
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (std::size_t i = 0; i < maps_.size() && i < grids_.size(); ++i) {
        const HeatGrid& g = grids_[i];
        auto* cells = maps_[i]->data();
        if (g.rows == 0 || g.columns == 0) {
            cells->setSize(0, 0);
            continue;
        }
        cells->setSize(g.columns, g.rows);
        cells->setRange(QCPRange(Seconds(g.fromMs) + Seconds(g.columnMs) / 2,
                                 Seconds(g.fromMs) + (g.columns - 0.5) * Seconds(g.columnMs)),
                        QCPRange(g.lowHz, g.RowHz(g.rows - 1)));
        // The map holds its cells row by row, the grid column by column: a few
        // columns at a time keep both in the cache.
        double* out = MapCells::Of(*cells);
        double low = std::numeric_limits<double>::infinity(), high = -low;
        constexpr int kTile = 8;
        for (int c0 = 0; c0 < g.columns; c0 += kTile) {
            const int c1 = std::min(g.columns, c0 + kTile);
            for (int r = 0; r < g.rows; ++r)
                for (int c = c0; c < c1; ++c) {
                    const double v = g.value(c, r);
                    out[static_cast<std::size_t>(r) * static_cast<std::size_t>(g.columns) +
                        static_cast<std::size_t>(c)] = v;
                    if (!std::isnan(v)) {
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                }
        }
        MapCells::Written(*cells, low <= high ? QCPRange(low, high) : QCPRange(0, 0));
        lowest = std::min(lowest, low);
        highest = std::max(highest, high);
        heatLimits_[i] = QCPRange(g.lowHz - g.rowHz / 2, g.RowHz(g.rows - 1) + g.rowHz / 2);
        heatViews_[i] =
            QCPRange(heatLimits_[i].lower, std::min(g.RowHz(g.rows - 1), kShownHz) + g.rowHz / 2);
    }
    if (std::isfinite(lowest)) {
        // A floor far below the loudest cell would wash the picture out.
        scale_->setDataRange(QCPRange(std::max(lowest, highest - 90.0), highest + 1e-6));
    }
    heat_->replot(QCustomPlot::rpQueuedReplot);
}

QString JournalWindow::heatCursorText() const {
    return heatLabel_->text();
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
    if (const EventMark* m = markAt(heat_, at)) {
        heatLabel_->setText(eventText(m->colonyEvent()) +
                            tr(" Kliknutím vyberete její záznamy do spekter."));
        return;
    }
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

void JournalWindow::heatClicked(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if ((Position(event) - pressedAt_).manhattanLength() > 4) return;
    QCPAxisRect* rect = heat_->axisRectAt(Position(event));
    if (!rect) return;
    const auto rects = heat_->axisRects();
    const int index = static_cast<int>(rects.indexOf(rect));
    if (const EventMark* m = markAt(heat_, Position(event))) {
        pickEvent(m);
        return;
    }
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

} // namespace journalwindow
