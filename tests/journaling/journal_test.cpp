// The window's journal: each completed recording and each stored reference
// becomes one entry holding the moduli before the gain, the fit and the
// maxima, while the picture, the text and the colony file stay exactly as
// without a journal; a journal that fails is told once and the window goes on.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analyzer/frequency_scale.h"
#include "analyzer/live_spectrum.h"
#include "analyzer/seams.h"
#include "analyzer/window_journal.h"
#include "journal/journal.h"
#include "recording/recording_fixture.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/url_passwords.h"

using cplx::TComplex;
using recording_test::PlaceSpectrum;
using testing_support::ReadBytes;

namespace {

// A hump over the bees' band with a ripple, a different height per frame.
std::function<TComplex(int)> Hump(int k) {
    return [k](int b) -> TComplex {
        if (b < 6 || b > 600) return {0.0L, 0.0L};
        const long double v = k * (b - 6) * (612 - b) / 2000.0L + 6 * (b % 3) + 0.37L * k;
        return b % 2 ? TComplex{v, 0.0L} : TComplex{0.0L, -v};
    };
}

class JournaledRecording : public recording_test::RecordingWindow {
  protected:
    void SetUp() override {
        journalFailures = [this](const std::string& m) { told.push_back(m); };
        RecordingWindow::SetUp();
        journalPath = journal::DefaultLocation(p1::AppDir);
    }

    // Records three frames of Hump, keeping what the converter would have given.
    void RecordHumps() {
        PlaceFrames({Hump(1), Hump(2), Hump(3)});
        captured.clear();
        onFrame = [&](int) {
            captured.emplace_back();
            std::copy(std::begin(Fourier::FrameBuf), std::end(Fourier::FrameBuf),
                      captured.back().begin());
        };
        Record(3);
    }

    // Runs the event loop until `n` messages were told (or 20 s passed).
    void WaitUntilTold(std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (told.size() < n && std::chrono::steady_clock::now() < end) {
            form->Journal().Wait(std::chrono::milliseconds(50));
        }
    }

    std::vector<journal::Entry> Entries() {
        EXPECT_TRUE(form->Journal().Wait(std::chrono::seconds(20)));
        return journal::Journal::Open(journalPath, journal::OpenMode::ReadOnly)->Entries({});
    }

    std::string journalPath;
    std::vector<std::string> told;
    std::vector<analysis::Frame> captured;
};

std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

} // namespace

TEST_F(JournaledRecording, KeepsTheMeasuredRecordingAndChangesNothingShown) {
    p1::HzPerBin = 1.3514;
    form->ScrollBar3->SetPosition(40); // OutputGain 0.8
    // Without a journal first, then the same frames with one.
    form->Journal().SetLocation("off");
    RecordHumps();
    const QImage spectrumAlone = Spectrum();
    const QImage waveAlone = Wave();
    const std::string textAlone = form->Edit1->Text();
    EXPECT_FALSE(std::filesystem::exists(journalPath));

    form->Journal().SetLocation("");
    RecordHumps();
    EXPECT_EQ(Spectrum(), spectrumAlone);
    EXPECT_EQ(Wave(), waveAlone);
    EXPECT_EQ(form->Edit1->Text(), textAlone);

    const auto entries = Entries();
    EXPECT_TRUE(told.empty()) << told.front();
    ASSERT_EQ(entries.size(), 1u);
    const journal::Entry& e = entries[0];
    EXPECT_EQ(e.kind, journal::Kind::Recording);
    EXPECT_EQ(e.colony, "1");
    EXPECT_EQ(e.colonyNumber, 1);
    EXPECT_EQ(e.source, "hive:1");
    EXPECT_EQ(e.frames, 3);
    EXPECT_EQ(Bits(e.hzPerBin), Bits(1.3514));
    EXPECT_EQ(Bits(e.outputGain), Bits(p1::OutputGain));
    EXPECT_EQ(e.sampleDelay, p1::SampleDelay);
    EXPECT_EQ(e.smoothWidth, form->ScrollBar5->Position());
    EXPECT_EQ(Bits(e.inputSensitivity), Bits(p1::InputSensitivity));
    // The frames were placed, not captured: no rate was measured.
    EXPECT_EQ(Bits(e.sampleRate), Bits(p1::ScaleRate));
    EXPECT_LE(std::abs(e.timeMs - journal::NowMs()), 60'000);

    // The moduli of the frames as transformed, averaged before any gain, as
    // the journal keeps them (binary32).
    ASSERT_EQ(captured.size(), 3u);
    std::vector<long double> sums(journal::kBinCount, 0.0L);
    double lo = static_cast<double>(captured[0][0].re), hi = lo;
    for (auto frame : captured) {
        for (const auto& s : frame) {
            lo = std::min(lo, static_cast<double>(s.re));
            hi = std::max(hi, static_cast<double>(s.re));
        }
        Fourier::Fft(frame.data(), 2047, 1);
        for (int b = journal::kFirstBin; b <= journal::kLastBin; ++b)
            sums[static_cast<std::size_t>(b - journal::kFirstBin)] += cplx::CAbs(frame[b]);
    }
    ASSERT_EQ(e.magnitudes.size(), sums.size());
    for (std::size_t k = 0; k < sums.size(); ++k)
        ASSERT_EQ(Bits(e.magnitudes[k]),
                  Bits(journal::StoredMagnitude(static_cast<double>(sums[k] / 3.0L))))
            << k;
    EXPECT_EQ(Bits(e.levelMinVolts), Bits(lo));
    EXPECT_EQ(Bits(e.levelMaxVolts), Bits(hi));

    // The fit and the labelled maxima of the curve drawn.
    ASSERT_EQ(e.fitCoefficients.size(), 9u);
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ(Bits(e.fitCoefficients[static_cast<std::size_t>(k)]), Bits(Fourier::FitCoef[k]));
    const analysis::Recording r = analysis::ComputeRecording(
        captured, {p1::OutputGain, p1::SpectrumImageHeight, p1::HzPerBin});
    ASSERT_FALSE(r.curve.maxima.empty());
    ASSERT_EQ(e.maximaHz.size(), r.curve.maxima.size());
    for (std::size_t i = 0; i < e.maximaHz.size(); ++i) {
        EXPECT_EQ(Bits(e.maximaHz[i]),
                  Bits(static_cast<double>(4.0L * r.curve.maxima[i].point * 1.3514L)));
        EXPECT_EQ(std::nearbyint(e.maximaHz[i]), r.curve.maxima[i].hz);
    }
}

TEST_F(JournaledRecording, StoredReferenceKeepsTheLastLiveFrameBesideTheColonyFile) {
    p1::HzPerBin = 2.0;
    // No live tick yet: the colony file of zeros is written, nothing journaled.
    form->Button8Click();
    EXPECT_FALSE(std::filesystem::exists(journalPath));

    analysis::Frame live{};
    p1::seams::LiveCapture.Replace([&] {
        PlaceSpectrum(Hump(2));
        std::copy(std::begin(Fourier::FrameBuf), std::end(Fourier::FrameBuf), live.begin());
    });
    form->Timer2Timer();
    p1::seams::LiveCapture.Reset();
    form->Edit3->SetText("Lípa");
    form->Button8Click();
    EXPECT_TRUE(errors.empty()) << errors.front();

    // The colony file as ever: the ordinates, one per line.
    std::string expected;
    for (int i = 10; i <= 512; ++i)
        expected += std::to_string(p1::SpectrumY[i]) + "\r\n";
    EXPECT_EQ(ReadBytes(p1::AppDir + "/Lípa.dat"), expected);

    const auto entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    const journal::Entry& e = entries[0];
    EXPECT_EQ(e.kind, journal::Kind::Reference);
    EXPECT_EQ(e.colony, "Lípa");
    EXPECT_EQ(e.colonyNumber, std::nullopt);
    EXPECT_EQ(e.frames, 1);
    EXPECT_TRUE(e.fitCoefficients.empty());
    Fourier::Fft(live.data(), 2047, 1);
    for (int b = journal::kFirstBin; b <= journal::kLastBin; ++b)
        ASSERT_EQ(Bits(e.magnitudes[static_cast<std::size_t>(b - journal::kFirstBin)]),
                  Bits(journal::StoredMagnitude(static_cast<double>(cplx::CAbs(live[b])))))
            << b;
    // The labelled peaks, in hertz at the scale of the time.
    const auto& labels = p1::LastPeakLabels();
    ASSERT_EQ(e.maximaHz.size(), labels.size());
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(e.maximaHz[0], p1::PeakBin * 2.0);
}

TEST_F(JournaledRecording, AFailingJournalIsToldOnceAndTheWindowGoesOn) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make; // gives the location
    };
    const std::vector<Case> cases = {
        {"damaged file",
         [](const std::string& path) {
             std::ofstream(path) << std::string(8192, '\x5a');
             return std::string();
         }},
        {"read-only journal",
         [](const std::string& path) {
             journal::Journal::Open(path);
             return "file:" + path + "?mode=ro";
         }},
        {"no such folder", [](const std::string& path) { return path + ".d/x/journal.sqlite"; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        // A folder of its own for each case: the writer let go of by the
        // last one may still try its entries once more at its own location.
        const std::string folder = p1::AppDir + "/case" + std::to_string(++n);
        std::filesystem::create_directory(folder);
        const std::string journalPath = journal::DefaultLocation(folder);
        form->Journal().SetDataFolder(folder);
        form->Journal().SetLocation(c.make(journalPath));
        const std::string before = ReadBytes(journalPath);
        RecordHumps();
        const QImage shown = Spectrum();
        RecordHumps();
        EXPECT_EQ(Spectrum(), shown);
        EXPECT_EQ(form->Edit1->Text(), "Max: 0 Hz.");
        // The entries wait for the journal; the failure is told once meanwhile.
        EXPECT_FALSE(form->Journal().Wait(std::chrono::seconds(3)));
        WaitUntilTold(1);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("journal"), std::string::npos) << told[0];
        // In the program's language, Czech unless told otherwise.
        EXPECT_NE(told[0].find("Analyzér pracuje dál"), std::string::npos) << told[0];
        EXPECT_EQ(ReadBytes(journalPath), before);
    }
}

// The window as the program makes it, with no reporter of a test's own: a
// journal that fails is told in the window's box, once the recording's
// handler has finished, and never on standard error.
using WindowOwnJournal = recording_test::RecordingWindow;

TEST_F(WindowOwnJournal, AFailingJournalIsToldInABoxNotOnStandardError) {
    form->Journal().SetLocation(PathOf("no/such/folder/journal.sqlite"));
    PlaceFrames({Hump(1), Hump(2), Hump(3)});
    testing::internal::CaptureStderr();
    form->ScrollBar1->SetPosition(3);
    form->Timer3Timer();
    form->Timer3->SetEnabled(false); // one recording: the next would follow at its tick
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (errors.empty() && std::chrono::steady_clock::now() < end) {
        form->Journal().Wait(std::chrono::milliseconds(50));
        QCoreApplication::processEvents(); // the box comes after the handler
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Analyzér pracuje dál"), std::string::npos) << errors[0];
    EXPECT_EQ(err.find("Analyzér pracuje dál"), std::string::npos) << err;
}

// A journal that cannot be opened for a while (its folder is not there yet):
// the window tells it once and goes on, the entries wait in the spool, and
// once the journal can be written the window writes them by itself, in the
// order made and once each, and says so.
TEST_F(JournaledRecording, AJournalThatComesBackGetsEveryEntryInOrderOnce) {
    const std::string folder = p1::AppDir + "/later";
    form->Journal().SetLocation(folder + "/journal.sqlite");
    RecordHumps();
    RecordHumps();
    WaitUntilTold(1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("journal-spool.sqlite"), std::string::npos) << told[0];
    std::filesystem::create_directory(folder);
    RecordHumps();
    WaitUntilTold(2);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].find(": 3."), std::string::npos) << told[1];
    EXPECT_TRUE(form->Journal().Wait(std::chrono::seconds(20)));
    const auto entries =
        journal::Journal::Open(folder + "/journal.sqlite", journal::OpenMode::ReadOnly)
            ->Entries({});
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LE(entries[i - 1].timeMs, entries[i].timeMs);
        EXPECT_LT(entries[i - 1].id, entries[i].id);
    }
    EXPECT_EQ(form->Journal().Finish(std::chrono::seconds(10)), "");
}

// The window's --journal: the one message about a URL it cannot use shows
// no piece of the URL's password.
TEST_F(JournaledRecording, AJournalURLsPasswordIsNeverTold) {
    for (const auto& c : testing_support::UrlsWithPasswords()) {
        SCOPED_TRACE(c.what);
        told.clear();
        form->Journal().SetLocation(c.url);
        RecordHumps();
        // The entry waits for a journal that never comes; the failure is told once.
        WaitUntilTold(1);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].find(testing_support::kSecret), std::string::npos) << told[0];
    }
}

TEST_F(JournaledRecording, AServerThatDoesNotAnswerNeverHoldsTheWindow) {
    testing_support::SilentServer server;
    ASSERT_NE(server.Port(), 0);
    form->Journal().SetLocation(server.Url());
    // Recording mode: one frame a recording, the next at Timer3's next tick,
    // each recording posted to the journal as it completes.
    std::vector<std::chrono::steady_clock::time_point> ticks;
    p1::seams::RecordingCapture.Replace([&] {
        PlaceSpectrum(Hump(1 + static_cast<int>(ticks.size() % 3)));
        ticks.push_back(std::chrono::steady_clock::now());
    });
    const auto start = std::chrono::steady_clock::now();
    Record(1);
    QEventLoop loop;
    QTimer::singleShot(3500, &loop, &QEventLoop::quit);
    loop.exec();
    form->Timer3->SetEnabled(false);
    p1::seams::RecordingCapture.Reset();
    // The journal is still connecting (10 s); the window recorded on meanwhile.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
    ASSERT_GE(ticks.size(), 3u);
    auto longest = std::chrono::steady_clock::duration::zero();
    for (std::size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, ticks[i] - ticks[i - 1]);
    EXPECT_LT(longest, std::chrono::seconds(3));
    EXPECT_EQ(Spectrum().isNull(), false);
    EXPECT_TRUE(told.empty());
    // At the end the wait is bounded and the entries not written are named,
    // without the journal's password.
    const std::string lost = form->Journal().Finish(std::chrono::milliseconds(300));
    EXPECT_NE(lost.find("hive@127.0.0.1:" + std::to_string(server.Port()) + "/hive"),
              std::string::npos)
        << lost;
    EXPECT_NE(lost.find(": " + std::to_string(ticks.size()) + "."), std::string::npos) << lost;
}

TEST_F(JournaledRecording, EveryEntryArrivesInTheOrderMade) {
    p1::HzPerBin = 2.0;
    p1::seams::LiveCapture.Replace([] { PlaceSpectrum(Hump(2)); });
    std::vector<journal::Kind> made;
    for (int round = 0; round < 4; ++round) {
        RecordHumps();
        made.push_back(journal::Kind::Recording);
        form->Timer2Timer();
        form->Edit3->SetText(std::to_string(round + 1));
        form->Button8Click();
        made.push_back(journal::Kind::Reference);
    }
    p1::seams::LiveCapture.Reset();
    const auto entries = Entries();
    ASSERT_EQ(entries.size(), made.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, made[i]) << i;
        if (i > 0) {
            EXPECT_GT(entries[i].id, entries[i - 1].id);
        }
    }
    EXPECT_EQ(entries.back().colony, "4");
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(form->Journal().Finish(std::chrono::seconds(10)), "");
}
