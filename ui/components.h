// Our stand-ins for the form components the analyser is built from: timers
// with enable semantics, scroll bars that run a handler on every change of
// position, paint boxes and images backed by a canvas, picture dialogs with a
// seam for tests, and the error box every handler reports through.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/canvas.h"
#include "ui/seams.h"

namespace ui {

// How a box that only tells looks.
enum class Box { Error, Warning, Information };
// A modal box with "OK" over `parent` (the active window when null). Every
// box of the program that only tells goes through here, so a test's
// seams::ErrorBox receives them all (the message alone).
void ShowMessage(const QString& caption, const QString& message, Box kind = Box::Error,
                 QWidget* parent = nullptr);
// ShowMessage once the handler under way has finished (from any thread):
// for a failure told in the middle of something, such as a port that fails
// during a line sequence, which no box may interrupt.
void ShowMessageLater(const QString& caption, const QString& message, Box kind);
// Shows an error that left a handler in a modal message box under the
// analyser's caption (or hands it to seams::ErrorBox when a test has set it).
void ShowError(const std::string& message);
// Asks a question in a modal box with "Ano" and "Ne", "Ne" the default (and
// the answer to Escape); true for "Ano" (or seams::QuestionBox answers).
bool AskYesNo(const QString& question);
// The caption of the analyser's message boxes.
QString MessageCaption();
// Runs one event handler; an exception leaving it is shown and swallowed.
// Returns false when the handler failed.
bool RunHandler(const std::function<void()>& handler);

// A timer whose Enabled follows the form-toolkit rule: enabling a running
// timer or disabling a stopped one changes nothing, and enabling a stopped one
// starts its interval from that moment. A tick that falls due while a handler
// runs is delivered once afterwards, behind the input that arrived meanwhile:
// the timer is stopped while its own handler runs and armed again after it.
class TTimer : public QObject {
    Q_OBJECT
  public:
    explicit TTimer(QObject* parent = nullptr);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    std::function<void()> OnTimer; // run inside RunHandler

  private:
    void tick();
    void restart();
    void armOverdue();

    QTimer timer_; // single shot, armed for the next tick only
    QElapsedTimer clock_;
    qint64 due_ = 0; // when the next tick falls due, on clock_
    int interval_ = 1000;
    bool enabled_ = false;
    bool inHandler_ = false;
    bool restarted_ = false; // enabled again or re-timed by its own handler
    quint64 generation_ = 0; // tells a deferred arming that it is stale
};

// Horizontal bar, step 1. Setting the position clamps to the range and runs
// OnChange only when the position really changes (user moves too).
class TScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit TScrollBar(QWidget* parent = nullptr);
    int Position() const { return value(); }
    void SetPosition(int p) { setValue(p); }
    void SetRange(int min, int max) { setRange(min, max); }
    std::function<void()> OnChange;
};

class TButton : public QPushButton {
    Q_OBJECT
  public:
    explicit TButton(const QString& caption, QWidget* parent = nullptr);
    std::function<void()> OnClick;
    void Click() { click(); } // as if the user pressed it
};

class TEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TEdit(const QString& text, QWidget* parent = nullptr);
    std::string Text() const { return text().toStdString(); }
    void SetText(const std::string& s) { setText(QString::fromStdString(s)); }
};

class TLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TLabel(const QString& caption, QWidget* parent = nullptr);
};

// OnClick runs when the button becomes selected, never when the selected one
// is clicked again.
class TRadioButton : public QRadioButton {
    Q_OBJECT
  public:
    explicit TRadioButton(const QString& caption, QWidget* parent = nullptr);
    std::function<void()> OnClick;
};

// A widget that shows an image drawn through its canvas. The image persists
// across repaints, and whatever is drawn is shown once the event loop runs
// again. During a long handler, Flush() pushes what changed to the screen at
// most about every 16 ms, and Push() pushes given columns at once, so a sweep
// stays visible while the event loop is blocked.
class TCanvasWidget : public QWidget {
    Q_OBJECT
  public:
    TCanvasWidget(int width, int height, QRgb fill, QWidget* parent = nullptr);
    Canvas* GetCanvas() { return &canvas_; }
    QImage& Picture() { return image_; }
    void Flush(); // rate-limited synchronous repaint of the changed area
    // Synchronous showing of `area` alone (what the caller knows it drew);
    // the rest of the changed area is left to the event loop. It comes in two
    // steps a caller may do apart, each the smaller for it: Stage copies the
    // area into the window's backing store, ShowStaged hands it to the window
    // system (or repaints it where the store cannot be written directly).
    void Push(const QRect& area) {
        Stage(area);
        ShowStaged();
    }
    void Stage(const QRect& area);
    void ShowStaged();
    // Called before a series of pushes: waits, if it must, until the window
    // system has read what this box last showed, so that none of the pushes
    // has to wait for it.
    void PrepareForPushes();
    // Told each area shown by ShowStaged, once it is.
    std::function<void(const QRect&)> OnShown;
    // The caller's pushes have shown everything drawn since the last repaint:
    // the event loop need not repaint it again.
    void AllPushed();
    void Present(); // schedule a repaint of everything that changed

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    QImage image_;
    Canvas canvas_;
    void changed(const QRect& r);
    QRect dirty_;
    QRect staged_; // in the widget's coordinates
    bool stagedInStore_ = false;
    bool unshown_ = false; // a push of this series found the window off the screen
    QBackingStore* OnScreenStore() const;
    bool presentPosted_ = false;
    QElapsedTimer sinceFlush_;
};

class TPaintBox : public TCanvasWidget {
    Q_OBJECT
  public:
    using TCanvasWidget::TCanvasWidget;
};

class TImage : public TCanvasWidget {
    Q_OBJECT
  public:
    using TCanvasWidget::TCanvasWidget;
};

// Modal picture dialogs. Execute returns true with FileName set when the user
// confirms a file; seams::PictureAnswer answers instead of the user.
class TPictureDialog : public QObject {
    Q_OBJECT
  public:
    using Kind = PictureKind;
    TPictureDialog(Kind kind, QWidget* owner);
    bool Execute();
    QString FileName;
    QString DefaultExt; // without the dot; added to a name typed without one
    QString InitialDir; // where the dialog starts; empty: the current folder

  private:
    Kind kind_;
    QWidget* owner_;
};

class TSavePictureDialog : public TPictureDialog {
    Q_OBJECT
  public:
    explicit TSavePictureDialog(QWidget* owner) : TPictureDialog(Kind::Save, owner) {}
};

class TOpenPictureDialog : public TPictureDialog {
    Q_OBJECT
  public:
    explicit TOpenPictureDialog(QWidget* owner) : TPictureDialog(Kind::Open, owner) {}
};

} // namespace ui
