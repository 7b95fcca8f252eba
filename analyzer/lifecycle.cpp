// Start-up, shut-down with the settings file, the activity switches, the
// settings scroll bars and the COM port selection.
#include "analyzer/form1.h"

#include "acquisition/portinc.h"
#include "numerics/fourier.h"
#include "runtime/runtime.h"

namespace p1 {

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
    if (!BackgroundsPainted) {
        PaintBackgrounds();
        BackgroundsPainted = true;
    }
    PortReopen();
    Fourier::FftSetup(2048);
    Timer1->SetInterval(10);
    Timer1->SetEnabled(true);
    Timer2->SetInterval(1000);
    Timer2->SetEnabled(false);
    Timer3->SetInterval(1000);
    Timer3->SetEnabled(false);
    BackgroundsPainted = false;
    ReadSettings();
    MoveScrollBars();
}

void TForm1::PaintBackgrounds() {
    WaveCanvas->Brush.Color = ui::clGreen;
    WaveCanvas->Rectangle(0, 0, WaveBoxWidth, WaveBoxHeight);
    SpectrumCanvas->Brush.Color = ui::clWhite;
    SpectrumCanvas->Rectangle(0, 0, SpectrumImageWidth, SpectrumImageHeight);
    PaintBox1->Present();
    Image1->Present();
}

void TForm1::PortReopen() {
    PORTINC::OPENCOM(ComPort == 1 ? "com1:9600,N,8,1" : "com2:9600,N,8,1");
    PORTINC::TXD(1);
}

void TForm1::ReadSettings() {
    // Defaults until the settings file is read.
    RecordSeconds = 1;
    InputSensitivity = 1.0;
    OutputGain = 1.0;
    SampleDelay = 3;
    SmoothWidth = 1;
    HzPerBin = 1.0;
    ComPort = 1;
}

void TForm1::MoveScrollBars() {
    ScrollBar1->SetPosition(RecordSeconds);
    ScrollBar2->SetPosition(
        static_cast<int>(rt::Nearest(static_cast<long double>(InputSensitivity) * 50)));
    ScrollBar3->SetPosition(
        static_cast<int>(rt::Nearest(static_cast<long double>(OutputGain) * 50)));
    ScrollBar4->SetPosition(10 - SampleDelay);
    ScrollBar5->SetPosition(SmoothWidth);
}

void TForm1::FormClose() {}

void TForm1::Button3Click() {
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(true);
}

void TForm1::Button1Click() {
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    Timer3->SetEnabled(true);
}

void TForm1::Button4Click() {
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(false);
    Timer3->SetEnabled(false);
}

void TForm1::Button6Click() {
    close();
}

void TForm1::ScrollBar1Change() {
    Edit2->SetText(rt::FormatGeneral(ScrollBar1->Position(), 3) + " s");
}

void TForm1::ScrollBar2Change() {
    InputSensitivity = static_cast<double>(static_cast<long double>(ScrollBar2->Position()) / 50);
}

void TForm1::ScrollBar3Change() {
    OutputGain = static_cast<double>(static_cast<long double>(ScrollBar3->Position()) / 50);
}

void TForm1::ScrollBar4Change() {
    SampleDelay = 10 - ScrollBar4->Position();
}

void TForm1::ScrollBar5Change() {
    Edit4->SetText(rt::FormatGeneral(ScrollBar5->Position(), 2) + " ms");
}

void TForm1::RadioButton1Click() {
    ComPort = 1;
    PORTINC::OPENCOM("COM1:9600,N,8,1");
    PORTINC::TXD(1);
}

void TForm1::RadioButton2Click() {
    ComPort = 2;
    PORTINC::OPENCOM("COM2:9600,N,8,1");
    PORTINC::TXD(1);
}

} // namespace p1
