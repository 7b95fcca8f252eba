#include <QFileDialog>
#include <QImageReader>
#include <QStringList>

#include "ui/components.h"

namespace ui {

namespace {

// Every kind the installed image readers know goes under "all pictures"; the
// common ones also get a filter of their own.
QStringList openFilters() {
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList all;
    for (const QByteArray& kind : readable)
        all << QStringLiteral("*.") + QString::fromLatin1(kind);
    QStringList filters{QStringLiteral("Všechny obrázky (%1)").arg(all.join(u' '))};
    struct Group {
        const char* label;
        QStringList kinds;
    };
    const Group groups[] = {
        {"Bitmapy", {QStringLiteral("bmp")}},
        {"Ikony", {QStringLiteral("ico")}},
        {"Obrázky PNG", {QStringLiteral("png")}},
        {"Obrázky JPEG", {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
        {"Obrázky GIF", {QStringLiteral("gif")}},
        {"Metasoubory", {QStringLiteral("wmf"), QStringLiteral("emf")}},
    };
    for (const Group& g : groups) {
        QStringList patterns;
        for (const QString& k : g.kinds)
            if (readable.contains(k.toLatin1())) patterns << QStringLiteral("*.") + k;
        if (!patterns.isEmpty())
            filters << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(g.label),
                                                     patterns.join(u' '));
    }
    filters << QStringLiteral("Všechny soubory (*)");
    return filters;
}

QStringList saveFilters() {
    return {QStringLiteral("Bitmapy (*.bmp)"), QStringLiteral("Všechny soubory (*)")};
}

} // namespace

TPictureDialog::TPictureDialog(Kind kind, QWidget* owner)
    : QObject(owner), kind_(kind), owner_(owner) {}

bool TPictureDialog::Execute() {
    std::optional<QString> answer;
    if (seams::PictureAnswer) {
        answer = seams::PictureAnswer(kind_);
    } else {
        // exec() runs a nested event loop: the analyser's timers keep firing
        // behind the dialog.
        QFileDialog dlg(owner_);
        dlg.setAcceptMode(kind_ == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(kind_ == Kind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dlg.setNameFilters(kind_ == Kind::Save ? saveFilters() : openFilters());
        if (!DefaultExt.isEmpty()) dlg.setDefaultSuffix(DefaultExt);
        // Start where the last picture was.
        if (!FileName.isEmpty()) dlg.selectFile(FileName);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            answer = dlg.selectedFiles().front();
    }
    if (!answer) return false;
    FileName = *answer;
    return true;
}

} // namespace ui
