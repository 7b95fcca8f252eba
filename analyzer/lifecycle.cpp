// Start-up, shut-down with the settings file, the activity switches, the
// settings scroll bars and the COM port selection.
#include "analyzer/form1.h"

#include "acquisition/portinc.h"
#include "analyzer/frequency_scale.h"
#include "analyzer/window_journal.h"
#include "journaling/entries.h"
#include "journaling/settings.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

#include <cmath>
#include <string>
#include <vector>

namespace p1 {

// Brings the window to a working state in a fixed order: canvases and sizes first, since
// PaintBackgrounds draws with them, then AppDir, on which the settings path and the journal folder
// rest, then the port, the transform tables and the timers. Timer events need the event loop, so
// none fires between enabling Timer1 and the reading of the settings below.
void TForm1::FormCreate() {
    ComPort = 1;
    PeakBin = 0;
    HzPerBin = 1.0;
    WaveScale = 60.0;
    WaveCanvas = PaintBox1->GetCanvas();
    SpectrumCanvas = Image1->GetCanvas();
    LevelCanvas = PaintBox3->GetCanvas();
    SpectrumImageWidth = Image1->width();
    SpectrumImageHeight = Image1->height();
    WaveBoxWidth = PaintBox1->width();
    WaveBoxHeight = PaintBox1->height();
    AppDir = rt::CurrentDir();
    // The default journal location and the spool folder come from this path, so it is set before
    // the first entry can be written.
    journal_->SetDataFolder(AppDir);
    // Temporary files of the settings and colony writes of a run that was killed.
    rt::RemoveStaleTemporaries(AppDir);
    if (!BackgroundsPainted) {
        PaintBackgrounds();
        BackgroundsPainted = true;
    }
    // Opens com1, as ComPort was set to 1 above. ReadSettings leaves ComPort at 1 too, so the open
    // port and the variable still agree after it.
    PortReopen();
    Fourier::FftSetup(Fourier::kFrameLength);
    Timer1->SetInterval(10);
    Timer1->SetEnabled(true);
    Timer2->SetInterval(1000);
    Timer2->SetEnabled(false);
    Timer3->SetInterval(1000);
    Timer3->SetEnabled(false);
    // Cleared again although the backgrounds were painted above: the first tick of whichever timer
    // runs paints them once more.
    BackgroundsPainted = false;
    const std::vector<std::string> messages = ReadSettings();
    MoveScrollBars();
    // The selected colony's reference is there from the first tick, as if
    // the bar had been moved to it; a damaged file is told with the settings'
    // messages.
    std::vector<std::string> shown = messages;
    try {
        ScrollBar6Change();
    } catch (const std::exception& e) {
        shown.push_back(e.what());
    }
    // Only now: a message box runs the event loop, and a level-meter tick in
    // it would take InputSensitivity from a bar that has not been moved yet.
    for (const std::string& m : shown)
        ui::ShowError(m);
}

// Wipes the wave and spectrum pictures, so callers run it only while BackgroundsPainted is false
// and then set the flag themselves.
void TForm1::PaintBackgrounds() {
    WaveCanvas->Brush.Color = ui::clGreen;
    WaveCanvas->Rectangle(0, 0, WaveBoxWidth, WaveBoxHeight);
    SpectrumCanvas->Brush.Color = ui::clWhite;
    SpectrumCanvas->Rectangle(0, 0, SpectrumImageWidth, SpectrumImageHeight);
    PaintBox1->Present();
    Image1->Present();
}

// A ComPort other than 1 opens com2. The picture buttons call this after their dialogs, whether a
// file was chosen or not.
void TForm1::PortReopen() {
    PORTINC::OPENCOM(ComPort == 1 ? "com1:9600,N,8,1" : "com2:9600,N,8,1");
    PORTINC::TXD(1);
}

namespace {

// ReadSettings overwrites all of these from the file's values except ComPort, so the port
// selection starts at 1 in each run.
void takeDefaults() {
    RecordSeconds = 1;
    InputSensitivity = 1.0;
    OutputGain = 1.0;
    SampleDelay = 3;
    SmoothWidth = 1;
    HzPerBin = 1.0;
    ComPort = 1;
    ScaleRate = 0.0; // the first frame's rate becomes the reference
}

} // namespace

std::string TForm1::SettingsPath() const {
    return journaling::SettingsPath(AppDir);
}

// The messages are returned and not shown here, because FormCreate must move the bars before a
// message box may run the event loop.
std::vector<std::string> TForm1::ReadSettings() {
    takeDefaults();
    std::vector<std::string> messages;
    const journaling::RecordingSettings s = journaling::ReadSettingsFile(SettingsPath(), &messages);
    RecordSeconds = s.recordSeconds;
    InputSensitivity = s.inputSensitivity;
    OutputGain = s.outputGain;
    SampleDelay = s.sampleDelay;
    SmoothWidth = s.smoothWidth;
    HzPerBin = s.hzPerBin;
    ScaleRate = s.scaleRate;
    return messages;
}

// The inverse of the bars' change handlers: a sensitivity of 1.5 becomes position 75, and a delay
// of 3 becomes 10 - 3 = 7, which ScrollBar4Change turns back into 3. Change both sides together,
// or the settings shift at each start.
void TForm1::MoveScrollBars() {
    using journaling::BarPosition;
    ScrollBar1->SetPosition(BarPosition(journaling::kRecordBar, RecordSeconds));
    ScrollBar2->SetPosition(
        BarPosition(journaling::kSensitivityBar, static_cast<long double>(InputSensitivity) * 50));
    ScrollBar3->SetPosition(
        BarPosition(journaling::kGainBar, static_cast<long double>(OutputGain) * 50));
    ScrollBar4->SetPosition(
        BarPosition(journaling::kDelayBar, 10 - static_cast<long double>(SampleDelay)));
    ScrollBar5->SetPosition(BarPosition(journaling::kSmoothBar, SmoothWidth));
}

void TForm1::FormClose() {
    journaling::RecordingSettings now;
    // Taken from the bar because RecordSeconds follows it only when a recording starts; a length
    // chosen since then would be lost.
    now.recordSeconds = ScrollBar1->Position();
    now.inputSensitivity = InputSensitivity;
    now.outputGain = OutputGain;
    now.sampleDelay = SampleDelay;
    now.smoothWidth = SmoothWidth;
    now.hzPerBin = HzPerBin;
    now.scaleRate = ScaleRate;
    journaling::WriteSettingsFile(SettingsPath(), now);
}

// Starts the live spectrum on Timer2 and halts the level meter, which would otherwise read the
// converter between the frames.
void TForm1::Button3Click() {
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(true);
}

// Starts recording: the first one begins when Timer3 next fires, up to a second later, and they
// repeat until Timer3 is switched off.
void TForm1::Button1Click() {
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    Timer3->SetEnabled(true);
}

// Back to the state FormCreate leaves, with only the level meter running.
void TForm1::Button4Click() {
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(false);
    Timer3->SetEnabled(false);
}

void TForm1::Button6Click() {
    close();
}

// Changes the text only. Timer3Timer reads the bar when it starts, so a recording under way keeps
// its length.
void TForm1::ScrollBar1Change() {
    Edit2->SetText(rt::FormatGeneral(ScrollBar1->Position(), 3) + " s");
}

void TForm1::ScrollBar2Change() {
    InputSensitivity = static_cast<double>(static_cast<long double>(ScrollBar2->Position()) / 50);
}

void TForm1::ScrollBar3Change() {
    OutputGain = static_cast<double>(static_cast<long double>(ScrollBar3->Position()) / 50);
}

// The scale is reversed: position 10 gives no delay, position 7 a delay of 3.
void TForm1::ScrollBar4Change() {
    SampleDelay = 10 - ScrollBar4->Position();
}

// Only the text is set here; Timer2Timer takes the width from the bar at its next tick.
void TForm1::ScrollBar5Change() {
    Edit4->SetText(rt::FormatGeneral(ScrollBar5->Position(), 2) + " ms");
}

void TForm1::RadioButton1Click() {
    // Remembered so that PortReopen reopens the same port and the journal names the right source.
    ComPort = 1;
    PORTINC::OPENCOM("COM1:9600,N,8,1");
    PORTINC::TXD(1);
}

void TForm1::RadioButton2Click() {
    ComPort = 2;
    PORTINC::OPENCOM("COM2:9600,N,8,1");
    PORTINC::TXD(1);
}

journaling::Settings TForm1::journalSettings() const {
    journaling::RecordingSettings now;
    now.recordSeconds = RecordSeconds;
    now.inputSensitivity = InputSensitivity;
    now.outputGain = OutputGain;
    now.sampleDelay = SampleDelay;
    // Read from the bar because SmoothWidth is refreshed only by a live tick, and a recording can
    // be made without one.
    now.smoothWidth = ScrollBar5->Position();
    now.hzPerBin = HzPerBin;
    now.scaleRate = ScaleRate;
    now.comPort = ComPort;
    return journaling::EntrySettings(journaling::Colony(Edit3->Text()), journal_->Source(ComPort),
                                     now);
}

} // namespace p1
