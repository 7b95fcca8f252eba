// A fresh analyser window in a temporary directory, scripted lines on COM1
// and COM2, errors collected instead of shown, and dialogs answered by the
// test.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "analyzer/state.h"
#include "curvewindow/unit2.h"
#include "support/form_environment.h"
#include "support/scripted_line.h"
#include "ui/components.h"

// Readable failure output for the Qt types the tests compare.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QImage& image, std::ostream* os) {
    *os << "QImage " << image.width() << "x" << image.height() << " format " << image.format();
}

namespace pictures_test {

class PictureTest : public testing_support::FormTest {
  protected:
    PictureTest() : FormTest(0, 0) {}

    void SetUp() override {
        FormTest::SetUp();
        Create();
        // Nothing but the handlers under test may tick.
        form->Timer1->SetEnabled(false);
        form->Timer2->SetEnabled(false);
        form->Timer3->SetEnabled(false);
        com1->calls.clear();
        com2->calls.clear();
        errors.clear();
    }

    // Every dialog from now on answers this (nullopt: cancelled).
    static void Answer(std::optional<QString> name) {
        ui::seams::PictureAnswer.Replace([name](ui::PictureKind) { return name; });
    }

    // The curve windows, oldest first.
    QList<Unit2::TForm2*> Curves() const {
        return form->findChildren<Unit2::TForm2*>(Qt::FindDirectChildrenOnly);
    }

    // "Načíst křivku" confirmed with path, then the new window's first tick.
    Unit2::TForm2* OpenCurve(const QString& path) {
        const auto before = Curves().size();
        Answer(path);
        form->Button5Click();
        const auto after = Curves();
        if (after.size() != before + 1) return nullptr;
        ui::RunHandler([w = after.back()] { w->Timer1Timer(); });
        return after.back();
    }

    // Paints a picture into the spectrum image that no two seeds share and
    // that uses many colours, so a lossy or shifted copy cannot pass.
    void PaintSpectrum(int seed) {
        QImage& img = form->Image1->Picture();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * seed) & 255, (y * 7 + seed) & 255, (x + 3 * y) & 255));
    }

    // Runs the event loop until done() holds or a generous deadline passes;
    // only a hang guard, never a measure of speed.
    template <class F> static bool ProcessUntil(F done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    static std::vector<std::string> Reopen(int port) {
        return {"open COM" + std::to_string(port), "TXD 1"};
    }
};

inline QImage Rgb32(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

inline bool AllPixels(const QImage& image, const QRect& area, QRgb colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != colour) return false;
    return true;
}

} // namespace pictures_test
