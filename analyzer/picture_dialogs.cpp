/*
 * Asks the user for a picture file to save or open, through a Qt file dialog or through TestAnswer
 * when that is set. Execute stores the choice in FileName and returns true; on a cancel it returns
 * false and leaves the earlier FileName as it was.
 */
#include <QFileDialog>

#include "analyzer/components.h"

namespace ui {

std::function<std::optional<QString>(TPictureDialog::Kind)> TPictureDialog::TestAnswer;

TPictureDialog::TPictureDialog(Kind kind, QWidget* owner)
    : QObject(owner), kind_(kind), owner_(owner) {}

bool TPictureDialog::Execute() {
    std::optional<QString> answer;
    if (TestAnswer) {
        answer = TestAnswer(kind_);
    } else {
        QFileDialog dlg(owner_);
        dlg.setAcceptMode(kind_ == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(kind_ == Kind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!DefaultExt.isEmpty()) dlg.setDefaultSuffix(DefaultExt);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            answer = dlg.selectedFiles().front();
    }
    if (!answer) return false;
    FileName = *answer;
    return true;
}

} // namespace ui
