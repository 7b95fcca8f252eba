#include "curvewindow/unit2.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPrinter>
#include <QPrinterInfo>

#include "curvewindow/seams.h"
#include "runtime/runtime.h"

namespace Unit2 {

namespace {

constexpr int kClientWidth = 505;
constexpr int kClientHeight = 241;

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The system's default printer; nullptr, with the reason, when there is none.
std::unique_ptr<QPrinter> defaultPrinter(std::string& why) {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    why = (QPrinterInfo::availablePrinters().isEmpty()
               ? TForm2::tr("Není nainstalována žádná tiskárna, křivku nelze vytisknout.")
               : TForm2::tr("Není nastavena výchozí tiskárna, křivku nelze vytisknout."))
              .toStdString();
    return nullptr;
}

} // namespace

TForm2::TForm2(QWidget* owner, std::function<QString()> pictureName,
               std::function<void()> openAnother)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      pictureName_(std::move(pictureName)), openAnother_(std::move(openAnother)) {
    setWindowTitle(tr("Křivka"));
    setFixedSize(kClientWidth, kClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(ui::clBtnFace()));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont font(ui::FontFamilyFor(ui::kMsSansSerif));
    font.setPixelSize(11);
    setFont(font);
    move(99, 156); // the designed place; the creator moves it

    Image1 = new ui::TImage(kClientWidth, kClientHeight, ui::clBtnFace(), this);
    Image1->move(0, 0);
    Timer1 = new ui::TTimer(this);
    PopupMenu1 = new QMenu(this);
    Nastkivku1 = PopupMenu1->addAction(tr("Načíst křivku"));
    Tisk1 = PopupMenu1->addAction(tr("Tisk"));

    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Image1->mapToGlobal(at)); });
    connect(Nastkivku1, &QAction::triggered, this,
            [this] { ui::RunHandler([this] { Nastkivku1Click(); }); });
    connect(Tisk1, &QAction::triggered, this, [this] { ui::RunHandler([this] { Tisk1Click(); }); });

    // Due as soon as the creating handler has returned to the event loop.
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer1->SetInterval(1);
    Timer1->SetEnabled(true);
}

TForm2::~TForm2() = default;

void TForm2::Timer1Timer() {
    Timer1->SetEnabled(false);
    if (!pictureName_) return;
    path_ = pictureName_();
    picture_ = LoadPicture(path_);
    showPicture();
    setWindowTitle(QDir::toNativeSeparators(path_));
}

void TForm2::Nastkivku1Click() {
    if (openAnother_) openAnother_();
}

void TForm2::Tisk1Click() {
    // The stamp goes into the picture in memory first and stays visible, also
    // when there turns out to be no printer; a window whose load failed gets
    // a fresh white bitmap to carry it.
    if (picture_.isNull()) {
        picture_ = QImage(kClientWidth, kClientHeight, QImage::Format_RGB32);
        picture_.fill(ui::clWhite);
    }
    ui::Canvas canvas(&picture_);
    canvas.Font.Color = ui::clBlack;
    canvas.Font.Height = 12;
    canvas.TextOut(10, 40, QDir::toNativeSeparators(path_));
    showPicture();

    std::string why =
        tr("Není nainstalována žádná tiskárna, křivku nelze vytisknout.").toStdString();
    // The system's default printer, unless a test prints elsewhere.
    std::unique_ptr<QPrinter> printer = seams::Printer ? seams::Printer() : defaultPrinter(why);
    if (!printer) {
        ui::ShowError(why);
        return;
    }

    // Image1 covers the whole client area, so its bitmap is the window's image.
    const QImage client = Image1->Picture();
    printer->setDocName(windowTitle());
    QPainter painter;
    if (!painter.begin(printer.get())) {
        const QString name = printer->printerName();
        throw rt::Error((name.isEmpty() ? tr("Tiskárna nezačala tisknout.")
                                        : tr("Tiskárna „%1“ nezačala tisknout.").arg(name))
                            .toStdString());
    }
    // Keeps the thin spectrum lines and the stamp sharp in a PDF.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const PrintSize size =
        FitToPage(client.width(), client.height(), printer->width(), printer->height());
    painter.drawImage(QRect(0, 0, size.Width, size.Height), client);
    if (!painter.end() || printer->printerState() == QPrinter::Error)
        throw rt::Error(tr("Tisk křivky se nezdařil.").toStdString());
}

void TForm2::showPicture() {
    // At its own size from the top-left corner, clipped; the window colour
    // shows around a smaller picture.
    QImage& area = Image1->Picture();
    area.fill(ui::clBtnFace());
    QPainter painter(&area);
    painter.drawImage(0, 0, picture_);
    painter.end();
    Image1->update();
}

QImage LoadPicture(const QString& path) {
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (suffix.isEmpty())
        throw rt::Error(TForm2::tr("Nepodporovaný druh obrázku (bez přípony): %1")
                            .arg(shown(path))
                            .toStdString());
    if (!QImageReader::supportedImageFormats().contains(suffix)) {
        const bool metafile = suffix == "wmf" || suffix == "emf";
        throw rt::Error(
            (metafile ? TForm2::tr("Nepodporovaný druh obrázku „.%1“ (čtečka metasouborů Windows "
                                   "není nainstalována): %2")
                      : TForm2::tr("Nepodporovaný druh obrázku „.%1“: %2"))
                .arg(QString::fromLatin1(suffix), shown(path))
                .toStdString());
    }
    // The extension picks the reader; when the content is of another kind
    // (a BMP saved under a .png name) the content decides.
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        throw rt::Error(TForm2::tr("Obrázek %1 nelze přečíst: %2")
                            .arg(shown(path), reader.errorString())
                            .toStdString());
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
}

std::int64_t MulDivNearest(std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t product = a * b;
    std::int64_t quotient = product / c;
    const std::int64_t twice = 2 * (product % c);
    if (twice > c || (twice == c && quotient % 2 != 0)) ++quotient;
    return quotient;
}

PrintSize FitToPage(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t pageWidth,
                    std::int32_t pageHeight) {
    const std::int64_t width = MulDivNearest(imageWidth, pageHeight, imageHeight);
    if (width < pageWidth) return {static_cast<std::int32_t>(width), pageHeight};
    return {pageWidth,
            static_cast<std::int32_t>(MulDivNearest(imageHeight, pageWidth, imageWidth))};
}

} // namespace Unit2
