// The frame capture's pushes of the sweep to the screen: at the same samples
// in every frame, each repainting only the columns drawn since the last one,
// so that the pause for the screen never wanders through the frame.
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>

#include <gtest/gtest.h>

#include <vector>

#include "analyzer/capture.h"
#include "window_fixture.h"

namespace window_test {
namespace {

// Notes the sample index and the area of every paint of PaintBox1 made
// while it is told to.
class PaintLog : public QObject {
  public:
    struct Paint {
        std::int32_t sample;
        QRect area;
        bool operator==(const Paint& o) const { return sample == o.sample && area == o.area; }
    };
    bool capturing = false;
    std::vector<Paint> paints;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (capturing && e->type() == QEvent::Paint)
            paints.push_back({p1::ScanIndex, static_cast<QPaintEvent*>(e)->rect()});
        return false;
    }
};

void PrintTo(const PaintLog::Paint& p, std::ostream* os) {
    *os << "sample " << p.sample << ": columns " << p.area.left() << " to " << p.area.right()
        << ", rows " << p.area.top() << " to " << p.area.bottom();
}

using SweepPush = WindowTest;

// The event loop between two ticks: the present the drawing has posted, then
// the repaint that one schedules.
void idle() {
    for (int k = 0; k < 3; ++k)
        QApplication::processEvents();
}

TEST_F(SweepPush, ThePushesFallOnTheSameSamplesOfEveryFrameAndRepaintOnlyNewColumns) {
    Create();
    form->Timer1->SetEnabled(false);
    form->show();
    idle();
    form->Timer1Timer(); // paints the backgrounds, as the first tick does
    idle();
    // A signal that draws slanted segments: the trace moves in every column.
    std::vector<std::uint8_t> codes;
    for (int k = 0; k < 97; ++k)
        codes.push_back(static_cast<std::uint8_t>(30 + (k * 37) % 200));
    Serve(codes);

    PaintLog log;
    form->PaintBox1->installEventFilter(&log);
    std::vector<std::vector<PaintLog::Paint>> frames;
    for (int f = 0; f < 3; ++f) {
        log.paints.clear();
        log.capturing = true;
        form->CaptureFrame();
        frames.push_back(log.paints);
        log.paints.clear();
        idle();
        log.capturing = false;
        EXPECT_TRUE(log.paints.empty()) << "frame " << f << ": the box was shown once more";
    }
    form->PaintBox1->removeEventFilter(&log);

    // After sample 44 k, the columns after the previous push's up to 11 k - 1:
    // those the strokes have finished (the next one starts in column 11 k).
    std::vector<PaintLog::Paint> expected;
    std::int32_t from = 0;
    for (std::int32_t i = p1::kPushEvery; i <= 2047; i += p1::kPushEvery) {
        const std::int32_t x = i / 4;
        const int right = std::min(x - 1, 504); // the box is 505 columns wide
        expected.push_back({i, QRect(QPoint(from, 0), QPoint(right, 288))});
        from = x;
    }
    ASSERT_EQ(expected.size(), 46u);
    EXPECT_EQ(expected.back().area.right(), 504) << "the whole sweep is shown by the capture";
    for (std::size_t f = 0; f < frames.size(); ++f)
        EXPECT_EQ(frames[f], expected) << "frame " << f;
}

TEST_F(SweepPush, AHiddenWindowIsNotPainted) {
    Create();
    form->Timer1Timer();
    PaintLog log;
    log.capturing = true;
    form->PaintBox1->installEventFilter(&log);
    form->CaptureFrame();
    form->PaintBox1->removeEventFilter(&log);
    EXPECT_TRUE(log.paints.empty());
}

} // namespace
} // namespace window_test
