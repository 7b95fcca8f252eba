// A curve window: one saved spectrum picture, with a pop-up menu to open
// more pictures and to print this one.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/components.h"

class QAction;
class QMenu;
class QPrinter;

namespace Unit2 {

class TForm2 : public QWidget {
    Q_OBJECT
  public:
    // A hidden window, child of its owner (the analyser window) so it ends
    // with it. Closing it only hides it. At its first tick it shows the
    // picture pictureName names; "Načíst křivku" in its menu runs openAnother.
    // Either may be empty: then nothing is loaded, or the item does nothing.
    TForm2(QWidget* owner, std::function<QString()> pictureName, std::function<void()> openAnother);
    ~TForm2() override;

    // Components, in declaration order.
    ui::TImage* Image1;
    ui::TTimer* Timer1;
    QMenu* PopupMenu1;
    QAction* Nastkivku1;
    QAction* Tisk1;

    // Event handlers.
    void Timer1Timer();     // throws when the picture cannot be loaded
    void Tisk1Click();      // throws when the printer refuses to start
    void Nastkivku1Click(); // runs openAnother

    // The picture in memory (null until loaded or stamped).
    const QImage& Picture() const { return picture_; }

  private:
    void showPicture();

    std::function<QString()> pictureName_;
    std::function<void()> openAnother_;
    QImage picture_;
    QString path_; // as opened, what a printout is labelled with
};

// The picture at path, decoded into a 32-bit bitmap. Its extension must name a
// kind the installed image readers know (BMP, ICO, PNG, JPEG, GIF, ...);
// anything else, Windows metafiles included unless a reader for them is
// installed, is an unsupported picture kind. Throws rt::Error naming the file.
QImage LoadPicture(const QString& path);

// a * b / c, the product taken in full, the quotient rounded to the nearest
// integer (halves to even). Needs a, b >= 0 and c > 0.
std::int64_t MulDivNearest(std::int64_t a, std::int64_t b, std::int64_t c);

// The printed size of an image scaled to fit a page with its proportions
// kept: first the page height is tried, and when the width that gives is not
// less than the page width, the page width is used instead.
struct PrintSize {
    std::int32_t Width;
    std::int32_t Height;
    bool operator==(const PrintSize&) const = default;
};
PrintSize FitToPage(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t pageWidth,
                    std::int32_t pageHeight);

} // namespace Unit2
