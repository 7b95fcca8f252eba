// The yardstick of start-up: the least a Qt Widgets program does to show a
// window of the analyser's size. Says "painted" on stdout once the window has
// been painted, and ends, as hive-analyzer --quit-after-first-paint does.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
  protected:
    bool event(QEvent* e) override {
        const bool handled = QWidget::event(e);
        if (e->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::fputs("painted\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return handled;
    }

  private:
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.setWindowTitle(QStringLiteral("minimal"));
    w.resize(668, 555); // the analyser window's size
    w.show();
    return app.exec();
}
