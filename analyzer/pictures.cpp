// Spectrum pictures: save as BMP, open in curve windows.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <optional>
#include <string>

#include "analyzer/form1.h"
#include "curvewindow/unit2.h"
#include "runtime/runtime.h"

namespace p1 {

namespace {

[[noreturn]] void saveFailed(const QString& name, const QString& why) {
    throw rt::Error(TForm1::tr("Obrázek nelze uložit do %1: %2")
                        .arg(QDir::toNativeSeparators(name), why)
                        .toStdString());
}

} // namespace

QString TForm1::pictureStartFolder() const {
    return PictureFolder.isEmpty() ? QString::fromStdString(AppDir) : PictureFolder;
}

void TForm1::Button7Click() {
    SavePictureDialog1->InitialDir = pictureStartFolder();
    if (SavePictureDialog1->Execute()) {
        const QString name = SavePictureDialog1->FileName;
        PictureFolder = QFileInfo(name).absolutePath();
        // Replaced as a whole by the rules of the settings and colony files
        // (see rt::FileReplacer): a target that cannot be written fails before
        // anything changes, and a failed save leaves an earlier picture of
        // that name intact. BMP whatever the extension.
        const std::string path = QFile::encodeName(name).toStdString();
        std::optional<rt::FileReplacer> file;
        try {
            file.emplace(path);
        } catch (const rt::Error& e) {
            saveFailed(name, QString::fromStdString(e.what()));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "BMP");
        if (!writer.write(Image1->Picture())) saveFailed(name, writer.errorString());
        try {
            file->Commit(bytes.toStdString());
        } catch (const rt::Error& e) {
            saveFailed(name, QString::fromStdString(e.what()));
        }
    }
    PortReopen();
}

void TForm1::Button5Click() {
    OpenPictureDialog1->InitialDir = pictureStartFolder();
    if (OpenPictureDialog1->Execute()) {
        PictureFolder = QFileInfo(OpenPictureDialog1->FileName).absolutePath();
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
