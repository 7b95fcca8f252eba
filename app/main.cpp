// Program entry: the application object, the analyser window, the event loop.
#include <QApplication>
#include <QLocale>

#include "analyzer/form1.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hive-analyzer"));
    QApplication::setApplicationDisplayName(QStringLiteral("Spektrální analyzér"));
    const QString point = QLocale::system().decimalPoint();
    rt::SetDecimalSeparator(point.size() == 1 && point[0].unicode() < 128
                                ? static_cast<char>(point[0].unicode())
                                : '.');
    p1::TForm1 form;
    form.show();
    return app.exec();
}
