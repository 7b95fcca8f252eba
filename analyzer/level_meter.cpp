// The input level meter: the span of ten samples as a bar in PaintBox3.
#include "analyzer/form1.h"

#include "runtime/runtime.h"

namespace p1 {

void TForm1::Timer1Timer() {
    InputSensitivity = static_cast<double>(static_cast<long double>(ScrollBar2->Position()) / 50);
    if (!BackgroundsPainted) {
        PaintBackgrounds();
        BackgroundsPainted = true;
    }
    double lo = 5.0;
    double hi = 0.0;
    for (int n = 0; n < 10; ++n) {
        const double v = Volts(ReadSample());
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    const auto xlo = static_cast<int>(rt::Nearest(129.0L * static_cast<long double>(lo) / 5));
    const auto xhi = static_cast<int>(rt::Nearest(129.0L * static_cast<long double>(hi) / 5));
    const bool overload = static_cast<long double>(hi) - static_cast<long double>(lo) >= 3.0L;

    // Drawn over the last tick's bar; the rectangles reach below the 9-pixel box.
    LevelCanvas->Brush.Color = ui::clGray;
    LevelCanvas->Rectangle(0, 0, xlo, 25);
    LevelCanvas->Brush.Color = overload ? ui::clRed : ui::clGreen;
    LevelCanvas->Rectangle(xlo, 0, xhi, 25);
    LevelCanvas->Brush.Color = ui::clGray;
    LevelCanvas->Rectangle(xhi, 0, 129, 25);
}

} // namespace p1
