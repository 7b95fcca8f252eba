/*
 * Wraps Qt widgets and a timer so that their signals run plain callbacks, and gives drawing code a
 * widget backed by an off-screen image. Callbacks go through RunHandler, which turns an exception
 * into a call of ShowError, and that uses the installed sink or else a modal box. Drawing on the
 * widget's canvas gathers a dirty rectangle, which reaches the screen through a queued Present or
 * an immediate Flush; Push repaints a given area apart from it.
 */
#include "analyzer/components.h"

#include <QApplication>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <exception>

namespace ui {

namespace {
ErrorSink errorSink;
}

// Returns the previous sink so that a caller can put it back; an empty sink brings back the
// message box.
ErrorSink SetErrorSink(ErrorSink sink) {
    ErrorSink old = std::move(errorSink);
    errorSink = std::move(sink);
    return old;
}

void ShowError(const std::string& message) {
    if (errorSink) {
        errorSink(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

// Exceptions stop here because Qt does not support them passing through its event loop; false
// tells the caller that the handler threw.
bool RunHandler(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Unknown error");
    }
    return false;
}

TTimer::TTimer(QObject* parent) : QObject(parent) {
    // A precise timer: the 10 ms level meter must not be coarsened to 5 % slack.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        if (OnTimer) RunHandler(OnTimer);
    });
}

void TTimer::SetEnabled(bool on) {
    // Starting a running QTimer would begin its interval again, so a repeated enable leaves the
    // current one alone.
    if (on == timer_.isActive()) return;
    if (on)
        timer_.start();
    else
        timer_.stop();
}

void TTimer::SetInterval(int ms) {
    timer_.setInterval(ms);
}

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setSingleStep(1);
    setPageStep(1);
    // valueChanged also fires when code moves the bar, so OnChange is not limited to the user's
    // actions.
    QObject::connect(this, &QScrollBar::valueChanged, this, [this](int) {
        if (OnChange) RunHandler(OnChange);
    });
}

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) RunHandler(OnClick);
    });
}

TEdit::TEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

TRadioButton::TRadioButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {
    QObject::connect(this, &QRadioButton::toggled, this, [this](bool checked) {
        // toggled fires for the button losing the selection too; only the one gaining it runs its
        // handler.
        if (checked && OnClick) RunHandler(OnClick);
    });
}

TCanvasWidget::TCanvasWidget(int width, int height, QRgb fill, QWidget* parent)
    : QWidget(parent), image_(width, height, QImage::Format_RGB32), canvas_(&image_) {
    image_.fill(fill);
    setFixedSize(width, height);
    setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_.OnChanged = [this](const QRect& r) { changed(r); };
    sinceFlush_.start();
}

// One queued present per burst of drawing: a stroke costs a rectangle union,
// not a region update.
void TCanvasWidget::changed(const QRect& r) {
    // The union may cover untouched pixels: columns 0 to 9 and 20 to 29 become 0 to 29.
    if (dirty_.isEmpty())
        dirty_ = r;
    else
        dirty_.setCoords(std::min(dirty_.left(), r.left()), std::min(dirty_.top(), r.top()),
                         std::max(dirty_.right(), r.right()),
                         std::max(dirty_.bottom(), r.bottom()));
    if (presentPosted_) return;
    presentPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so drawing after this point can queue another present.
            presentPosted_ = false;
            Present();
        },
        Qt::QueuedConnection);
}

void TCanvasWidget::Flush() {
    // Within 16 ms of the last flush the dirty area is kept, and a later Flush or the queued
    // Present shows it.
    if (dirty_.isEmpty() || sinceFlush_.elapsed() < 16) return;
    sinceFlush_.restart();
    const QRect r = dirty_;
    dirty_ = QRect();
    if (isVisible()) repaint(r);
}

void TCanvasWidget::Push(const QRect& area) {
    const QRect r = area & rect();
    // repaint draws at once, even while the event loop is blocked; dirty_ stays as it was.
    if (!r.isEmpty() && isVisible()) repaint(r);
}

void TCanvasWidget::Present() {
    if (dirty_.isEmpty()) return;
    update(dirty_);
    dirty_ = QRect();
}

void TCanvasWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Image and widget have the same size, so the exposed rectangle is copied without scaling and
    // fills every pixel, as WA_OpaquePaintEvent requires.
    p.drawImage(e->rect(), image_, e->rect());
}

} // namespace ui
