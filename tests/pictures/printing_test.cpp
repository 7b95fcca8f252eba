// Printing a curve window: the fit-to-page rule, the stamped path, and one
// real printout into a PDF file that is read back.
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

#include "picture_fixture.h"

namespace pictures_test {
namespace {

using Unit2::FitToPage;
using Unit2::MulDivNearest;
using Unit2::PrintSize;

TEST(FitToPage, ScalesToTheNarrowerSideOfThePage) {
    struct Case {
        const char* what;
        std::int32_t imageW, imageH, pageW, pageH;
        PrintSize expected;
    };
    const Case cases[] = {
        // A4 at 1200 dpi, printable area. 505 x 13699 / 241 = 28705.4 is too
        // wide, so the width decides: 241 x 9583 / 505 = 4573.27.
        {"portrait", 505, 241, 9583, 13699, {9583, 4573}},
        // 505 x 9583 / 241 = 20080.6 is still too wide; 241 x 13699 / 505 =
        // 6537.54 rounds up (dividing before multiplying would give 6507).
        {"landscape", 505, 241, 13699, 9583, {13699, 6538}},
        // A banner: the height decides, 505 x 1001 / 241 = 2097.53 rounds up.
        {"wide page", 505, 241, 3000, 1001, {2098, 1001}},
        {"width just fits", 505, 241, 2099, 1001, {2098, 1001}},
        // Exactly the page width is not less than it: the width decides.
        {"width equal", 505, 241, 2098, 1001, {2098, 1001}},
        {"same shape", 505, 241, 1010, 482, {1010, 482}},
        // 505 x 9000000 overflows 32 bits; the product must be taken in full.
        {"huge page", 505, 241, 5000000, 9000000, {5000000, 2386139}},
        // 13 x 1 / 2 = 6.5: halves go to the even neighbour.
        {"tie", 13, 2, 100, 1, {6, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrintSize got = FitToPage(c.imageW, c.imageH, c.pageW, c.pageH);
        EXPECT_EQ(got.Width, c.expected.Width);
        EXPECT_EQ(got.Height, c.expected.Height);
    }
}

TEST(FitToPage, MulDivRoundsToNearestWithHalvesToEven) {
    struct Case {
        std::int64_t a, b, c, expected;
    };
    for (const Case c : {Case{13, 1, 2, 6}, Case{15, 1, 2, 8}, Case{7, 3, 2, 10}, Case{10, 1, 3, 3},
                         Case{11, 1, 3, 4}, Case{0, 9, 7, 0}, Case{241, 13699, 505, 6538},
                         Case{505, 9000000, 241, 18858921}}) {
        SCOPED_TRACE(testing::Message() << c.a << " * " << c.b << " / " << c.c);
        EXPECT_EQ(MulDivNearest(c.a, c.b, c.c), c.expected);
    }
}

// What a printout holds: its pages, the one image on them, and the size the
// image was drawn at, in the printer's device pixels.
struct Printout {
    int pages = 0;
    QImage image;
    double drawnWidth = 0;
    double drawnHeight = 0;
};

QByteArray Inflate(const QByteArray& zlib, quint32 expected) {
    QByteArray framed(4, '\0');
    for (int i = 0; i < 4; ++i)
        framed[i] = static_cast<char>((expected >> (24 - 8 * i)) & 0xff);
    return qUncompress(framed + zlib);
}

// The stream of PDF object `number`, inflated.
QByteArray ObjectStream(const QByteArray& pdf, const QString& number, quint32 expected) {
    const QString text = QString::fromLatin1(pdf);
    const QRegularExpression head("(?:^|\\n)" + number + " 0 obj\\s*<<(.*?)>>\\s*stream\\r?\\n",
                                  QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = head.match(text);
    if (!m.hasMatch()) return {};
    const QString dict = m.captured(1);
    qsizetype length = -1;
    const QRegularExpressionMatch direct =
        QRegularExpression("/Length (\\d+)(?! \\d+ R)").match(dict);
    const QRegularExpressionMatch indirect = QRegularExpression("/Length (\\d+) 0 R").match(dict);
    if (indirect.hasMatch()) {
        const QRegularExpressionMatch value =
            QRegularExpression("(?:^|\\n)" + indirect.captured(1) + " 0 obj\\s*(\\d+)\\s*endobj")
                .match(text);
        if (value.hasMatch()) length = value.captured(1).toLongLong();
    } else if (direct.hasMatch()) {
        length = direct.captured(1).toLongLong();
    }
    if (length < 0) return {};
    const QByteArray raw = pdf.mid(m.capturedEnd(), length);
    return dict.contains("/FlateDecode") ? Inflate(raw, expected) : raw;
}

Printout ReadPrintout(const QString& path) {
    Printout out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray pdf = f.readAll();
    const QString text = QString::fromLatin1(pdf);
    out.pages = static_cast<int>(text.count(QRegularExpression("/Type\\s*/Page(?!s)")));

    const QRegularExpressionMatch image =
        QRegularExpression("(?:^|\\n)(\\d+) 0 obj\\s*<<([^>]*/Subtype\\s*/Image[^>]*)>>")
            .match(text);
    if (!image.hasMatch()) return out;
    const QString dict = image.captured(2);
    const int width = QRegularExpression("/Width (\\d+)").match(dict).captured(1).toInt();
    const int height = QRegularExpression("/Height (\\d+)").match(dict).captured(1).toInt();
    if (!dict.contains("/ColorSpace /DeviceRGB") || !dict.contains("/BitsPerComponent 8"))
        return out;
    const QByteArray rgb = ObjectStream(pdf, image.captured(1), width * height * 3);
    if (rgb.size() != width * height * 3) return out;
    out.image = QImage(reinterpret_cast<const uchar*>(rgb.constData()), width, height, width * 3,
                       QImage::Format_RGB888)
                    .convertToFormat(QImage::Format_RGB32);

    // The page draws the image as "sx 0 0 sy 0 0 cm" then "w 0 0 -h 0 h cm /ImN Do".
    const QString contents = QRegularExpression("/Contents (\\d+) 0 R").match(text).captured(1);
    const QString page = QString::fromLatin1(ObjectStream(pdf, contents, 1 << 20));
    const QRegularExpressionMatch placed =
        QRegularExpression(
            QString("([-\\d.]+) 0 0 ([-\\d.]+) 0 0 cm\\s*%1 0 0 -%2 0 %2 cm\\s*/Im\\d+\\s+Do")
                .arg(width)
                .arg(height))
            .match(page);
    if (placed.hasMatch()) {
        out.drawnWidth = placed.captured(1).toDouble() * width;
        out.drawnHeight = placed.captured(2).toDouble() * height;
    }
    return out;
}

class PrintTest : public PictureTest {
  protected:
    // Tisk prints into this PDF file; the page size the printer reported is kept.
    void PrintToPdf(const QString& file,
                    QPageLayout::Orientation orientation = QPageLayout::Portrait) {
        Unit2::seams::Printer.Replace([this, file, orientation] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(file);
            printer->setPageOrientation(orientation);
            pageWidth_ = printer->width();
            pageHeight_ = printer->height();
            ++printers_;
            return printer;
        });
    }

    void SavePicture(const QString& name, int seed) {
        PaintSpectrum(seed);
        Answer(Path(name));
        form->Button7Click();
    }

    // The stamp as it should look: black, 12 pixels high, at (10, 40), on a
    // box of the canvas's white brush.
    static QImage Stamped(QImage picture, const QString& path) {
        ui::Canvas canvas(&picture);
        canvas.Font.Color = ui::clBlack;
        canvas.Font.Height = 12;
        canvas.TextOut(10, 40, QDir::toNativeSeparators(path));
        return picture;
    }

    // Outside the stamp's box nothing changed; inside it there is black ink.
    static void ExpectStampOnly(const QImage& before, const QImage& after, const QString& path) {
        ui::Canvas probe(nullptr);
        probe.Font.Height = 12;
        const QRect box(10, 40, probe.TextWidth(QDir::toNativeSeparators(path)), 12);
        bool ink = false;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                if (box.contains(x, y))
                    ink |= after.pixel(x, y) == ui::clBlack;
                else if (after.pixel(x, y) != before.pixel(x, y))
                    return ADD_FAILURE() << "changed outside the stamp at " << x << ", " << y;
            }
        EXPECT_TRUE(ink);
    }

    int pageWidth_ = 0;
    int pageHeight_ = 0;
    int printers_ = 0;
};

TEST_F(PrintTest, PrintsTheWindowAsOnePageScaledToFit) {
    SavePicture("a.bmp", 3);
    Unit2::TForm2* w = OpenCurve(Path("a.bmp"));
    ASSERT_NE(w, nullptr);
    for (const auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
        SCOPED_TRACE(orientation == QPageLayout::Portrait ? "portrait" : "landscape");
        const QString pdf = Path(orientation == QPageLayout::Portrait ? "p.pdf" : "l.pdf");
        PrintToPdf(pdf, orientation);
        w->Tisk1Click();
        EXPECT_TRUE(errors.empty());

        const Printout printout = ReadPrintout(pdf);
        EXPECT_EQ(printout.pages, 1);
        EXPECT_EQ(printout.image, Rgb32(w->Image1->Picture())); // the client area, stamp and all
        const PrintSize fit = FitToPage(505, 241, pageWidth_, pageHeight_);
        EXPECT_NEAR(printout.drawnWidth, fit.Width, 0.5);
        EXPECT_NEAR(printout.drawnHeight, fit.Height, 0.5);
    }
}

// Each window stamps the path it was opened with, not the one the open
// dialog chose last, and the stamp stays in the window.
TEST_F(PrintTest, PrintoutCarriesThePathTheWindowWasOpenedWith) {
    SavePicture("a.bmp", 3);
    SavePicture("b.bmp", 8);
    Unit2::TForm2* a = OpenCurve(Path("a.bmp"));
    Unit2::TForm2* b = OpenCurve(Path("b.bmp"));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(form->OpenPictureDialog1->FileName, Path("b.bmp"));
    const QImage pictureA = Rgb32(a->Picture());
    const QImage pictureB = Rgb32(b->Picture());

    PrintToPdf(Path("a.pdf"));
    a->Tisk1->trigger(); // through the menu
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(printers_, 1);
    const QImage expected = Stamped(pictureA, Path("a.bmp"));
    ASSERT_NE(expected, Stamped(pictureA, Path("b.bmp")));
    EXPECT_EQ(Rgb32(a->Picture()), expected);
    EXPECT_EQ(Rgb32(a->Image1->Picture()), expected);
    ExpectStampOnly(pictureA, Rgb32(a->Picture()), Path("a.bmp"));
    EXPECT_EQ(ReadPrintout(Path("a.pdf")).image, expected);
    EXPECT_EQ(Rgb32(QImage(Path("a.bmp"))), pictureA); // the file is not changed

    PrintToPdf(Path("b.pdf"));
    b->Tisk1Click();
    EXPECT_EQ(ReadPrintout(Path("b.pdf")).image, Stamped(pictureB, Path("b.bmp")));
}

TEST_F(PrintTest, FailedLoadPrintsTheStampOnAFreshBitmap) {
    Unit2::TForm2* w = OpenCurve(Path("gone.bmp"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    errors.clear();

    PrintToPdf(Path("gone.pdf"));
    w->Tisk1Click();
    EXPECT_TRUE(errors.empty());
    QImage blank(505, 241, QImage::Format_RGB32);
    blank.fill(ui::clWhite);
    const QImage expected = Stamped(blank, Path("gone.bmp"));
    EXPECT_EQ(Rgb32(w->Picture()), expected);
    EXPECT_EQ(Rgb32(w->Image1->Picture()), expected);
    EXPECT_EQ(ReadPrintout(Path("gone.pdf")).image, expected);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Křivka"));
}

// The path is stamped first, as with a printer, and then the message says
// there is none.
TEST_F(PrintTest, WithoutAPrinterThePathIsStampedAndTheMessageShown) {
    SavePicture("a.bmp", 3);
    Unit2::TForm2* w = OpenCurve(Path("a.bmp"));
    ASSERT_NE(w, nullptr);
    const QImage before = Rgb32(w->Picture());
    const QImage expected = Stamped(before, Path("a.bmp"));

    Unit2::seams::Printer.Replace([] { return std::unique_ptr<QPrinter>(); });
    w->Tisk1Click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Není nainstalována žádná tiskárna"), std::string::npos) << errors[0];
    EXPECT_EQ(Rgb32(w->Picture()), expected);
    EXPECT_EQ(Rgb32(w->Image1->Picture()), expected);
    ExpectStampOnly(before, Rgb32(w->Picture()), Path("a.bmp"));

    // The same through the system's own printer list, where it has none.
    if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a default printer is installed";
    Unit2::seams::Printer.Reset();
    errors.clear();
    w->Tisk1->trigger();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("křivku nelze vytisknout"), std::string::npos) << errors[0];
    EXPECT_EQ(Rgb32(w->Image1->Picture()), expected); // stamped again in the same place
}

TEST_F(PrintTest, PrinterThatCannotStartIsReported) {
    SavePicture("a.bmp", 3);
    Unit2::TForm2* w = OpenCurve(Path("a.bmp"));
    ASSERT_NE(w, nullptr);
    PrintToPdf(Path("missing-folder/a.pdf"));
    w->Tisk1->trigger();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("nezačala tisknout"), std::string::npos) << errors[0];
    EXPECT_FALSE(QFile::exists(Path("missing-folder/a.pdf")));
}

} // namespace
} // namespace pictures_test
