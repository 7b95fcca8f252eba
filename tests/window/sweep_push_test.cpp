// The frame capture's pushes of the sweep to the screen: at the same samples
// in every frame, each showing only the columns drawn since the last one, the
// pixels the box holds, and paid for out of the busy passes, so that the
// pause for the screen neither wanders through the frame nor lengthens it.
#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "acquisition/pacing.h"
#include "acquisition/sampler.h"
#include "analyzer/capture.h"
#include "window_fixture.h"

namespace window_test {
namespace {

// One push as the screen got it: after which sample, which area of the box.
struct Shown {
    std::int32_t sample;
    QRect area;
    bool operator==(const Shown& o) const { return sample == o.sample && area == o.area; }
};

void PrintTo(const Shown& p, std::ostream* os) {
    *os << "sample " << p.sample << ": columns " << p.area.left() << " to " << p.area.right()
        << ", rows " << p.area.top() << " to " << p.area.bottom();
}

// Counts the box's repaints (the event loop's, or a push's where the window's
// store cannot be written directly).
class PaintCount : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class SweepPush : public WindowTest {
  protected:
    // A shown window with its backgrounds painted, as after the first tick,
    // and a signal that draws slanted segments: the trace moves in every column.
    void Show() {
        Create();
        form->Timer1->SetEnabled(false);
        form->show();
        idle();
        form->Timer1Timer();
        idle();
        std::vector<std::uint8_t> codes;
        for (int k = 0; k < 97; ++k)
            codes.push_back(static_cast<std::uint8_t>(30 + (k * 37) % 200));
        Serve(codes);
    }
    // The event loop between two ticks: the present the drawing has posted,
    // then the repaint that one schedules.
    static void idle() {
        for (int k = 0; k < 3; ++k)
            QApplication::processEvents();
    }
    // What the window's store holds where the box is.
    QImage BoxInStore() const {
        QBackingStore* store = form->backingStore();
        if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
            return {};
        const auto* image = static_cast<const QImage*>(store->paintDevice());
        const QPoint at = form->PaintBox1->mapTo(form.get(), QPoint(0, 0));
        return image->copy(QRect(at, form->PaintBox1->size()))
            .convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(SweepPush, ThePushesFallOnTheSameSamplesOfEveryFrameAndShowOnlyNewColumns) {
    Show();
    std::vector<Shown> shown;
    form->PaintBox1->OnShown = [&](const QRect& r) { shown.push_back({p1::ScanIndex, r}); };
    PaintCount count;
    form->PaintBox1->installEventFilter(&count);
    std::vector<std::vector<Shown>> frames;
    for (int f = 0; f < 3; ++f) {
        shown.clear();
        form->CaptureFrame();
        frames.push_back(shown);
        count.paints = 0;
        idle();
        EXPECT_EQ(count.paints, 0) << "frame " << f << ": the box was repainted once more";
    }
    form->PaintBox1->removeEventFilter(&count);
    form->PaintBox1->OnShown = nullptr;

    // Copied after sample 44 k, shown four samples later: the columns after
    // the previous push's up to 11 k - 1, those the strokes have finished (the
    // next one starts in column 11 k).
    std::vector<Shown> expected;
    std::int32_t from = 0;
    for (std::int32_t i = p1::kPushEvery; i <= 2047; i += p1::kPushEvery) {
        const std::int32_t x = i / 4;
        const int right = std::min(x - 1, 504); // the box is 505 columns wide
        expected.push_back({i + p1::kPushShownAfter, QRect(QPoint(from, 0), QPoint(right, 288))});
        from = x;
    }
    ASSERT_EQ(expected.size(), 46u);
    EXPECT_EQ(expected.back().area.right(), 504) << "the whole sweep is shown by the capture";
    for (std::size_t f = 0; f < frames.size(); ++f)
        EXPECT_EQ(frames[f], expected) << "frame " << f;
}

TEST_F(SweepPush, WhatThePushesShowIsThePictureOfTheBox) {
    Show();
    for (int f = 0; f < 2; ++f) {
        form->CaptureFrame();
        const QImage store = BoxInStore();
        ASSERT_FALSE(store.isNull()) << "the window's store is no image";
        EXPECT_EQ(store, form->PaintBox1->Picture()) << "frame " << f;
        idle();
        EXPECT_EQ(BoxInStore(), form->PaintBox1->Picture()) << "frame " << f << ", after idling";
    }
}

TEST_F(SweepPush, APushsTimeComesOutOfTheBusyPassesThatFollow) {
    Show();
    acquisition::MeasuredPacing(); // the pass's length, for what a pause is worth
    long double pass = 0.0L;
    ASSERT_TRUE(acquisition::MeasuredPassSeconds(pass));
    p1::SampleDelay = 3;
    // Each push's showing takes at least 0.2 ms more (as on a slow display):
    // less than the 44 samples between two pushes wait on any machine.
    form->PaintBox1->OnShown = [](const QRect&) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    const std::uint64_t passes = acquisition::BusyPassCount();
    const std::uint64_t steps = acquisition::BusyStepsRun();
    form->CaptureFrame();
    form->PaintBox1->OnShown = nullptr;

    // Every sample still counts its four passes (the converter's time line).
    EXPECT_EQ(acquisition::BusyPassCount() - passes, 2048u * 4u);
    // At least the 46 pauses' worth of steps were left out, and never more
    // than the frame had.
    const long double full = 2048.0L * 4.0L * 8000.0L;
    const long double skipped =
        full - static_cast<long double>(acquisition::BusyStepsRun() - steps);
    EXPECT_GE(skipped, 46.0L * 0.0002L / pass * 8000.0L) << "pass " << pass << " s";
    EXPECT_LE(skipped, full);
}

TEST_F(SweepPush, TheStrokesTimeComesOutOfThePassesToo) {
    Create(); // hidden: no push, only the strokes of the 512 columns (and the title)
    form->Timer1Timer();
    acquisition::MeasuredPacing();
    long double pass = 0.0L;
    ASSERT_TRUE(acquisition::MeasuredPassSeconds(pass));
    p1::SampleDelay = 10; // passes enough for what the strokes take, on any machine
    // Every drawing operation on the wave box takes at least 10 us more.
    ui::Canvas* canvas = form->WaveCanvas;
    const auto told = canvas->OnChanged;
    canvas->OnChanged = [told](const QRect& r) {
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        if (told) told(r);
    };
    const std::uint64_t passes = acquisition::BusyPassCount();
    const std::uint64_t steps = acquisition::BusyStepsRun();
    form->CaptureFrame();
    canvas->OnChanged = told;
    EXPECT_EQ(acquisition::BusyPassCount() - passes, 2048u * 11u);
    // Two strokes a column, at least 20 us a column, each pause less than a
    // step lost to rounding.
    const long double skipped =
        2048.0L * 11.0L * 8000.0L - static_cast<long double>(acquisition::BusyStepsRun() - steps);
    EXPECT_GE(skipped, 512.0L * (20e-6L / pass * 8000.0L - 1.0L)) << "pass " << pass << " s";
}

TEST_F(SweepPush, AHiddenWindowShowsNothing) {
    Create();
    form->Timer1Timer();
    int shown = 0;
    form->PaintBox1->OnShown = [&](const QRect&) { ++shown; };
    PaintCount count;
    form->PaintBox1->installEventFilter(&count);
    form->CaptureFrame();
    form->PaintBox1->removeEventFilter(&count);
    form->PaintBox1->OnShown = nullptr;
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(count.paints, 0);
}

} // namespace
} // namespace window_test
