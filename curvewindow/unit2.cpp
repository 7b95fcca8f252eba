#include "curvewindow/unit2.h"

namespace Unit2 {

TForm2::TForm2(QWidget* owner) : QWidget(owner, Qt::Window) {}

} // namespace Unit2
