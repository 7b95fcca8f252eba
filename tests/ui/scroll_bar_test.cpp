// A scroll bar whose change handler fails while the user holds an arrow down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/components.h"
#include "ui/seams.h"

namespace {

// The error box's stand-in runs the event loop as long as a user takes to
// read a modal box, long past the bar's auto-repeat delay.
void ReadTheBox() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 900)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ScrollBar, AFailedChangeStopsTheArrowFromRepeatingBehindTheErrorBox) {
    std::vector<std::string> errors;
    ui::seams::ErrorBox.Replace([&](const std::string& m) {
        errors.push_back(m);
        ReadTheBox();
    });
    ui::TScrollBar bar;
    bar.SetRange(1, 200);
    bar.SetPosition(1);
    bar.resize(80, 17);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.OnChange = [&] {
        if (bar.Position() == 2) throw std::runtime_error("'2.dat' is damaged");
    };

    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    const QRect addLine = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                      QStyle::SC_ScrollBarAddLine, &bar);
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, addLine.center());
    const int whileTheBoxWasOpen = bar.Position();
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, addLine.center());
    QTest::qWait(700);

    EXPECT_EQ(whileTheBoxWasOpen, 2);
    EXPECT_EQ(bar.Position(), 2);
    EXPECT_EQ(errors.size(), 1u);
    ui::seams::ErrorBox.Reset();
}

} // namespace
