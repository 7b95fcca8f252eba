// Spectrum pictures: save as BMP, open in curve windows.
#include <QDir>
#include <QImageWriter>
#include <QSaveFile>

#include "analyzer/form1.h"
#include "curvewindow/unit2.h"
#include "runtime/runtime.h"

namespace p1 {

namespace {

[[noreturn]] void saveFailed(const QString& name, const QString& why) {
    throw rt::Error("Cannot save the picture to " + QDir::toNativeSeparators(name).toStdString() +
                    ": " + why.toStdString());
}

} // namespace

void TForm1::Button7Click() {
    if (SavePictureDialog1->Execute()) {
        const QString name = SavePictureDialog1->FileName;
        // Written aside and renamed over the target, so a failed save leaves
        // an earlier picture of that name intact. BMP whatever the extension.
        QSaveFile file(name);
        if (!file.open(QIODevice::WriteOnly)) saveFailed(name, file.errorString());
        QImageWriter writer(&file, "BMP");
        if (!writer.write(Image1->Picture())) saveFailed(name, writer.errorString());
        if (!file.commit()) saveFailed(name, file.errorString());
    }
    PortReopen();
}

void TForm1::Button5Click() {
    if (OpenPictureDialog1->Execute()) {
        // The window loads the picture itself on its first timer tick, taking
        // the dialog's name then; its "Načíst křivku" presses our Button5.
        auto* curve = new Unit2::TForm2(
            this, [this] { return OpenPictureDialog1->FileName; }, [this] { Button5->Click(); });
        const int top = rt::Random(300);
        const int left = rt::Random(300);
        curve->move(left, top);
        curve->show();
    }
    PortReopen();
}

} // namespace p1
