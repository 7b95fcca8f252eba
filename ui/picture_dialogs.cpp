/*
 * Lets the user pick a picture file to open or save, and keeps the choice in FileName. Execute
 * takes its answer either from the test seam or from a file dialog built afresh for the call, and
 * both paths meet in one optional that is empty on cancel. The name filters for opening are built
 * from the image formats Qt can read at run time; those for saving are fixed.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
    QStringList filters{TPictureDialog::tr("Všechny obrázky (%1)").arg(all.join(u' '))};
    struct Group {
        const char* label;
        QStringList kinds;
    };
    // The macro only marks the labels for translation; the lookup happens in the loop below, under
    // the same context string, so the two must stay equal.
    const Group groups[] = {
        {QT_TRANSLATE_NOOP("ui::TPictureDialog", "Bitmapy"), {QStringLiteral("bmp")}},
        {QT_TRANSLATE_NOOP("ui::TPictureDialog", "Ikony"), {QStringLiteral("ico")}},
        {QT_TRANSLATE_NOOP("ui::TPictureDialog", "Obrázky PNG"), {QStringLiteral("png")}},
        {QT_TRANSLATE_NOOP("ui::TPictureDialog", "Obrázky JPEG"),
         {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
        {QT_TRANSLATE_NOOP("ui::TPictureDialog", "Obrázky GIF"), {QStringLiteral("gif")}},
        {QT_TRANSLATE_NOOP("ui::TPictureDialog", "Metasoubory"),
         {QStringLiteral("wmf"), QStringLiteral("emf")}},
    };
    for (const Group& g : groups) {
        QStringList patterns;
        for (const QString& k : g.kinds)
            if (readable.contains(k.toLatin1())) patterns << QStringLiteral("*.") + k;
        // A group keeps just its readable kinds: with jpg but no jpeg reader the pattern is
        // "*.jpg". With neither, the group is left out.
        if (!patterns.isEmpty())
            filters << QStringLiteral("%1 (%2)").arg(
                QCoreApplication::translate("ui::TPictureDialog", g.label), patterns.join(u' '));
    }
    filters << TPictureDialog::tr("Všechny soubory (*)");
    return filters;
}

QStringList saveFilters() {
    return {TPictureDialog::tr("Bitmapy (*.bmp)"), TPictureDialog::tr("Všechny soubory (*)")};
}

} // namespace

// The owner is also the QObject parent, so it deletes this object with itself.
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
        // Must precede the check below, which compares against the dialog's current folder.
        if (!InitialDir.isEmpty()) dlg.setDirectory(InitialDir);
        // The last picture is offered again when it lies there.
        if (!FileName.isEmpty() && QFileInfo(FileName).absoluteDir() == QDir(dlg.directory()))
            dlg.selectFile(QFileInfo(FileName).fileName());
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            answer = dlg.selectedFiles().front();
    }
    // On cancel FileName keeps its earlier value, so the next Execute can offer it again.
    if (!answer) return false;
    FileName = *answer;
    return true;
}

} // namespace ui
