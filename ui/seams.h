// The widget toolkit's collaborators a test or a benchmark may replace: the
// boxes and the picture dialogs (rt::Seam, runtime/seam.h). ResetAll empties
// them all (the shared test fixtures do, before and after).
#pragma once

#include <QString>

#include <optional>
#include <string>

#include "runtime/seam.h"

namespace ui {

enum class PictureKind { Open, Save };

namespace seams {

// The box of ShowMessage and ShowError: receives the message instead of
// showing it. Empty: a modal message box.
inline rt::Seam<void(const std::string&)> ErrorBox;
// The question box of AskYesNo: true answers "Ano". Empty: a modal box that
// asks the user.
inline rt::Seam<bool(const QString&)> QuestionBox;
// The picture dialogs: the file name the user would confirm, nullopt for
// cancel. Empty: the file dialog.
inline rt::Seam<std::optional<QString>(PictureKind)> PictureAnswer;

inline void ResetAll() {
    ErrorBox.Reset();
    QuestionBox.Reset();
    PictureAnswer.Reset();
}

} // namespace seams

} // namespace ui
