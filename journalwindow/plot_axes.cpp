// The plots' axes and legends: time labels as fine as the ticks, one
// stretch of time on every time axis, frequencies kept to what was
// recorded, legends beside the curves.
#include "journalwindow/journal_window.h"

#include <qcustomplot.h>

#include <algorithm>

#include "journalwindow/journal_window_internal.h"

namespace journalwindow {

namespace {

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

} // namespace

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
    // A range the heat maps were not read for is read once the mouse rests.
    // So are thinned trends.
    if (settle_) {
        if (shownDetail() != zoom_ || trendsStale())
            settle_->start();
        else
            settle_->stop();
    }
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

} // namespace journalwindow
