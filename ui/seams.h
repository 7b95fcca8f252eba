// The window's collaborators a test or a benchmark may replace (the boxes,
// dialogs, printer and clock of the widgets), in one list and one style; the
// lower libraries' own are beside what they replace (README, "Architecture"). Each seam is empty in
// the program, where its caller does the real thing; Replace installs a stand-in and returns the
// one it replaces, and ResetAll empties them all (the shared test fixture does, before and after).
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QPrinter;

namespace ui {

template <class Signature> class Seam {
  public:
    std::function<Signature> Replace(std::function<Signature> standIn) {
        std::function<Signature> old = std::move(standIn_);
        standIn_ = std::move(standIn);
        return old;
    }
    void Reset() { standIn_ = nullptr; }
    explicit operator bool() const { return static_cast<bool>(standIn_); }
    template <class... Args> decltype(auto) operator()(Args&&... args) const {
        return standIn_(std::forward<Args>(args)...);
    }

  private:
    std::function<Signature> standIn_;
};

enum class PictureKind { Open, Save };

namespace seams {

// The error box of ShowError: receives the message instead of showing it.
inline Seam<void(const std::string&)> ErrorBox;
// The question box of AskYesNo: true answers "Ano".
inline Seam<bool(const QString&)> QuestionBox;
// The picture dialogs: the file name the user would confirm, nullopt for cancel.
inline Seam<std::optional<QString>(PictureKind)> PictureAnswer;
// The curve window's printer; nullptr stands for "no printer installed".
inline Seam<std::unique_ptr<QPrinter>()> Printer;
// The analyser's frame capture, for the live tick and for the recording
// apart: each fills Fourier::FrameBuf instead of reading the converter.
inline Seam<void()> LiveCapture;
inline Seam<void()> RecordingCapture;

inline void ResetAll() {
    ErrorBox.Reset();
    QuestionBox.Reset();
    PictureAnswer.Reset();
    Printer.Reset();
    LiveCapture.Reset();
    RecordingCapture.Reset();
}

} // namespace seams

} // namespace ui
