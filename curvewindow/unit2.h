// A curve window: one saved spectrum picture, with a pop-up menu to open
// more pictures and to print this one.
#pragma once

#include <QWidget>

namespace Unit2 {

class TForm2 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* owner);
};

} // namespace Unit2
