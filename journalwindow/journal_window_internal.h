// What the journal window's files share: its limits, the curves' colours,
// times as the plots and the labels show them. Not for use outside the
// journal window's library.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QMouseEvent>
#include <QPointF>
#include <QString>

#include <qcustomplot.h>

#include <cstddef>
#include <cstdint>

namespace journalwindow {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr int kMaxColumns = 2000;
// A map not laid out yet (or very narrow) still gets this many.
inline constexpr int kMinColumns = 480;
inline constexpr std::size_t kMaxPicked = 6;
inline constexpr double kShownHz = 1000.0;

// Colours that stay apart on white, for curves of several colonies and bands.
inline const QColor kPalette[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                  QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                  QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                  QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf),
                                  QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22)};
inline QColor Colour(std::size_t i) {
    return kPalette[i % (sizeof kPalette / sizeof kPalette[0])];
}

inline double Seconds(std::int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

inline QString TimeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// To the second: what tells apart entries made within one minute.
inline QString SecondsText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Within `limits`, keeping its width where it fits (a drag stops at the edge).
inline QCPRange Clamped(QCPRange r, const QCPRange& limits, double narrowest) {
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
inline QPointF Position(QMouseEvent* e) {
    return e->position();
}

} // namespace journalwindow
