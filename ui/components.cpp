#include "ui/components.h"

#include <QApplication>
#include <QBackingStore>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <exception>

namespace ui {

// The caption of the program's message boxes: the main window's title, translated here.
QString MessageCaption() {
    return QCoreApplication::translate("ui", "Spektrální analyzér");
}

void ShowMessage(const QString& caption, const QString& message, Box kind, QWidget* parent) {
    if (seams::ErrorBox) {
        seams::ErrorBox(message.toStdString());
        return;
    }
    const QMessageBox::Icon icon = kind == Box::Error     ? QMessageBox::Critical
                                   : kind == Box::Warning ? QMessageBox::Warning
                                                          : QMessageBox::Information;
    QMessageBox box(icon, caption, message, QMessageBox::Ok,
                    parent ? parent : QApplication::activeWindow());
    box.exec();
}

void ShowMessageLater(const QString& caption, const QString& message, Box kind) {
    QTimer::singleShot(0, qApp, [caption, message, kind] { ShowMessage(caption, message, kind); });
}

void ShowError(const std::string& message) {
    ShowMessage(MessageCaption(), QString::fromStdString(message));
}

bool AskYesNo(const QString& question) {
    if (seams::QuestionBox) return seams::QuestionBox(question);
    QMessageBox box(QMessageBox::Warning, MessageCaption(), question,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("ui::AskYesNo", "Ano"));
    box.button(QMessageBox::No)->setText(QCoreApplication::translate("ui::AskYesNo", "Ne"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool RunHandler(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError(QCoreApplication::translate("ui", "Neznámá chyba").toStdString());
    }
    return false;
}

TTimer::TTimer(QObject* parent) : QObject(parent) {
    // A precise timer: the 10 ms level meter must not be coarsened to 5 % slack.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void TTimer::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    ++generation_;
    if (on)
        restart();
    else
        timer_.stop();
}

void TTimer::SetInterval(int ms) {
    if (ms == interval_) return;
    interval_ = ms;
    if (enabled_) {
        ++generation_;
        restart();
    }
}

// The interval runs from now; inside the handler the arming waits for its end.
void TTimer::restart() {
    due_ = clock_.elapsed() + interval_;
    if (inHandler_) {
        restarted_ = true;
        return;
    }
    timer_.start(interval_);
}

void TTimer::tick() {
    inHandler_ = true;
    restarted_ = false;
    if (OnTimer) RunHandler(OnTimer);
    inHandler_ = false;
    if (!enabled_) return;
    // Missed ticks are not made up: the next is one interval after this one,
    // or after the handler's own restart.
    if (!restarted_) due_ += interval_;
    const qint64 now = clock_.elapsed();
    if (due_ > now) {
        timer_.start(static_cast<int>(std::min<qint64>(due_ - now, interval_)));
        return;
    }
    due_ = now;
    armOverdue();
}

// An overdue tick is delivered once, but only after the input that arrived
// while the handler ran: a click on "Stop záznam" during a long recording must
// stop it, not come after one more. The event loop would otherwise run an
// overdue timer before that input, so the arming waits for the loop and then
// lets everything pending but timers through first. It runs outside the
// timer's own slot, so a dialog opened by that input still sees the timer tick
// behind it.
void TTimer::armOverdue() {
    const quint64 armed = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, armed] {
            if (armed != generation_ || !enabled_ || inHandler_ || timer_.isActive()) return;
            timer_.start(0);
            QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
        },
        Qt::QueuedConnection);
}

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setSingleStep(1);
    setPageStep(1);
    QObject::connect(this, &QScrollBar::valueChanged, this, [this](int) {
        if (!OnChange) return;
        // A press on an arrow or the track keeps stepping until the button is
        // released, and the release never reaches the bar while the error box
        // is open: without this, one click onto a damaged colony file would
        // run the bar on to its end behind the box.
        RunHandler([this] {
            try {
                OnChange();
            } catch (...) {
                setRepeatAction(QAbstractSlider::SliderNoAction);
                throw;
            }
        });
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
            presentPosted_ = false;
            Present();
        },
        Qt::QueuedConnection);
}

void TCanvasWidget::Flush() {
    if (dirty_.isEmpty() || sinceFlush_.elapsed() < 16) return;
    sinceFlush_.restart();
    const QRect r = dirty_;
    dirty_ = QRect();
    if (isVisible()) repaint(r);
}

// A push copies the area straight into the window's backing store and hands
// it to the window system: what the widget's repaint does, without the
// repaint's walk through the widget tree, which costs as much as a few
// samples. Wherever the store is not a plain image of the widget's own format
// the widget is repainted instead.
void TCanvasWidget::Stage(const QRect& area) {
    staged_ = area & rect();
    stagedInStore_ = false;
    if (staged_.isEmpty()) return;
    QBackingStore* store = OnScreenStore();
    if (!store) {
        // Nowhere to show it now: the event loop paints it once the window is seen.
        staged_ = QRect();
        unshown_ = true;
        return;
    }
    const QWindow* shown = window()->windowHandle();
    if (shown->surfaceType() != QSurface::RasterSurface || testAttribute(Qt::WA_NativeWindow) ||
        graphicsEffect())
        return;
    const QRect to = staged_.translated(mapTo(window(), QPoint(0, 0)));
    store->beginPaint(QRegion(to));
    QPaintDevice* device = store->paintDevice();
    auto* target =
        device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    // The picture is opaque 32-bit RGB; a store of that layout, with or
    // without (premultiplied) alpha, takes its pixels as they are, opaque.
    stagedInStore_ = target &&
                     (target->format() == QImage::Format_RGB32 ||
                      target->format() == QImage::Format_ARGB32_Premultiplied) &&
                     image_.format() == QImage::Format_RGB32 && target->devicePixelRatio() == 1.0 &&
                     target->rect().contains(to);
    if (stagedInStore_) {
        // The rows' addresses from the images' strides: scanLine() would check
        // for sharing on each of the box's 289 rows.
        const qsizetype fromStride = image_.bytesPerLine(), intoStride = target->bytesPerLine();
        const uchar* fromRow = image_.constBits() + staged_.top() * fromStride + staged_.left() * 4;
        uchar* intoRow = target->bits() + to.top() * intoStride + to.left() * 4;
        for (int y = 0; y < staged_.height(); ++y, fromRow += fromStride, intoRow += intoStride) {
            const QRgb* from = reinterpret_cast<const QRgb*>(fromRow);
            QRgb* into = reinterpret_cast<QRgb*>(intoRow);
            for (int k = 0; k < staged_.width(); ++k)
                into[k] = from[k] | 0xff000000u;
        }
    }
    store->endPaint();
}

void TCanvasWidget::ShowStaged() {
    const QRect r = staged_;
    staged_ = QRect();
    if (r.isEmpty()) return;
    if (!OnScreenStore()) {
        unshown_ = true;
        return;
    }
    if (stagedInStore_)
        backingStore()->flush(QRegion(r.translated(mapTo(window(), QPoint(0, 0)))),
                              window()->windowHandle());
    else
        repaint(r);
    stagedInStore_ = false;
    if (OnShown) OnShown(r);
}

// The window system may still be reading the box's pixels from memory it
// shares with us; painting over them then first waits for it (a round trip to
// the server). An empty paint of the whole box takes that wait now, and as
// the pushes only repaint what it covered, none of them waits again.
void TCanvasWidget::PrepareForPushes() {
    unshown_ = false;
    QBackingStore* store = OnScreenStore();
    if (!store) return;
    store->beginPaint(QRegion(QRect(mapTo(window(), QPoint(0, 0)), size())));
    store->endPaint();
}

// The window's store while the window is on the screen; null while it is not
// (not yet shown there, minimised, hidden, covered), when the store may have
// no pixels to paint into.
QBackingStore* TCanvasWidget::OnScreenStore() const {
    if (!isVisible()) return nullptr;
    QBackingStore* store = backingStore();
    const QWindow* shown = window()->windowHandle();
    if (!store || !shown || !shown->isExposed()) return nullptr;
    const QRect box(mapTo(window(), QPoint(0, 0)), size());
    if (!QRect(QPoint(0, 0), store->size()).contains(box)) return nullptr;
    return store;
}

void TCanvasWidget::AllPushed() {
    // What could not be pushed is left for the event loop to paint.
    if (!unshown_) dirty_ = QRect();
}

void TCanvasWidget::Present() {
    if (dirty_.isEmpty()) return;
    update(dirty_);
    dirty_ = QRect();
}

void TCanvasWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.drawImage(e->rect(), image_, e->rect());
}

} // namespace ui
