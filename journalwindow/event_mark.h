// A colony event marked over its stretch of time on a heat map or on the
// trends: a strip of the kind's colour along the top naming the kind, the
// span's edges down the plot and, on the trends, a light band behind the
// curves. However short the event (a queen's piping lasts seconds), the
// mark stays a few pixels wide at any zoom.
#pragma once

#include <QColor>
#include <QRectF>

#include <qcustomplot.h>

#include <cstdint>

#include "journal/events.h"

namespace journalwindow {

class EventMark : public QCPAbstractItem {
    Q_OBJECT
  public:
    static constexpr double kMinWidthPx = 6.0;
    static constexpr double kStripPx = 14.0;

    // On `rect` (its time axis and its left axis) from the event's start to
    // `endMs` (an open event's: as far as the journal goes). `row` is the
    // event's in the window's list; `band` fills the span lightly, `label`
    // writes the kind's name in the strip.
    EventMark(QCustomPlot* plot, QCPAxisRect* rect, const journal::Event& event, std::int64_t endMs,
              int row, bool band, bool label);

    static QColor KindColour(journal::EventKind kind);

    const journal::Event& colonyEvent() const { return event_; }
    int row() const { return row_; }
    std::int64_t endMs() const { return endMs_; }
    // In pixels: the span, at least kMinWidthPx wide, the axis rect's height;
    // and its strip along the top, which the mouse reads and clicks.
    QRectF spanRect() const;
    QRectF stripRect() const;
    bool hits(const QPointF& at) const;

    QCPItemPosition* const start; // the event's start, the top of the axis rect
    QCPItemPosition* const end;   // its end, the bottom

    double selectTest(const QPointF& pos, bool onlySelectable,
                      QVariant* details = nullptr) const override;

  protected:
    void draw(QCPPainter* painter) override;

  private:
    journal::Event event_;
    std::int64_t endMs_;
    int row_;
    bool band_, label_;
};

} // namespace journalwindow
