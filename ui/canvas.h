// The drawing vocabulary of the analyser's pictures: a pen, a brush and a font
// over a QImage, with rectangle, move-to, line-to and text-out.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

constexpr QRgb clBlack = qRgb(0, 0, 0);
constexpr QRgb clMaroon = qRgb(128, 0, 0);
constexpr QRgb clGreen = qRgb(0, 128, 0);
constexpr QRgb clNavy = qRgb(0, 0, 128);
constexpr QRgb clGray = qRgb(128, 128, 128);
constexpr QRgb clRed = qRgb(255, 0, 0);
constexpr QRgb clBlue = qRgb(0, 0, 255);
constexpr QRgb clYellow = qRgb(255, 255, 0);
constexpr QRgb clWhite = qRgb(255, 255, 255);
QRgb clBtnFace(); // the system's button-face colour

// Face names as the layout gives them; mapped to metric-compatible fonts.
inline const QString kMsSansSerif = QStringLiteral("MS Sans Serif");
inline const QString kArial = QStringLiteral("Arial");
// The installed family that stands in for a face name (Liberation Sans).
QString FontFamilyFor(const QString& face);

class Canvas {
  public:
    struct PenT {
        QRgb Color = clBlack;
        int Width = 1;
    };
    struct BrushT {
        QRgb Color = clWhite;
    };
    struct FontT {
        QString Name = kMsSansSerif;
        QRgb Color = clBlack;
        int Height = 11; // character cell height in pixels
    };

    // The canvas draws into *image, which must outlive it.
    explicit Canvas(QImage* image);

    PenT Pen;
    BrushT Brush;
    FontT Font;

    // Fills x1 <= x < x2, y1 <= y < y2 with the brush and draws its border
    // with the pen (1-pixel pen: columns x1 and x2-1, rows y1 and y2-1).
    void Rectangle(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    // From the current point to (x, y), the end point excluded; (x, y) becomes current.
    // A pen of width w covers the w x w square from (x - w/2, y - w/2) at each point.
    // Any 32-bit ends: only the part of the line that can reach the image is walked.
    void LineTo(int x, int y);
    // Character cells' top-left at (x, y), on an opaque box of the brush
    // colour, Font.Height high; the current point moves to (x + TextWidth, y).
    // The rendered box is cached per text, font and colours, so redrawing the
    // same text is a copy of pixels.
    void TextOut(int x, int y, const QString& text);
    void TextOut(int x, int y, const std::string& utf8) {
        TextOut(x, y, QString::fromStdString(utf8));
    }
    int TextWidth(const QString& text) const;
    int PenPosX() const { return penX_; }
    int PenPosY() const { return penY_; }

    // Called with the area every drawing operation touched (clipped to the
    // image), so the widget showing the image knows what to refresh.
    std::function<void(const QRect&)> OnChanged;

  private:
    void changed(const QRect& r);
    void changedSpan(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
    QRect clipped(const QRect& r) const; // to the image
    void ensureDirect();
    void beginOp();
    void fill(int x1, int y1, int x2, int y2, QRgb colour); // clipped, no notification
    void noteColumn(int x, int y1, int y2, QRgb colour, bool mixed);
    QImage* image_;
    // The last text-out, and what has been drawn over its box since.
    struct LastText {
        bool valid = false;
        QRect area;
        QImage box;
        QRect damage;
    } last_;
    qint64 imageKey_ = 0; // the image's cacheKey after our last change; others' changes alter it
    // Per column: when known, every pixel outside rows lo <= y < hi has colour.
    struct Column {
        QRgb colour = 0;
        bool known = false;
        int lo = 0, hi = 0;
    };
    std::vector<Column> cols_;
    // The image's geometry and pixels, valid while its cacheKey is imageKey_.
    int w_ = 0, h_ = 0;
    qsizetype stride_ = 0;
    uchar* bits_ = nullptr;
    int penX_ = 0;
    int penY_ = 0;
};

} // namespace ui
