// The analyser's main window: its components, laid out at fixed pixel
// positions (form1_layout.cpp), and its event handlers, in one file per
// activity as listed below.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/state.h"
#include "ui/components.h"

class QCloseEvent;

namespace journaling {
struct Settings;
}

namespace p1 {

class WindowJournal;

// The titles drawn into the waveform and into the spectrum picture, in the
// program's language (taken when first drawn).
const QString& WaveTitle();
const QString& SpectrumTitle();

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // Builds the layout, wires every handler and runs FormCreate. The
    // journal's failures are told to `journalFailures` (a test's), else in the
    // window's box once the handler under way has finished (see WindowJournal).
    explicit TForm1(std::function<void(const std::string&)> journalFailures = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Components, in declaration order.
    ui::TButton* Button1;
    ui::TEdit* Edit1;
    ui::TButton* Button2;
    ui::TScrollBar* ScrollBar1;
    ui::TLabel* Label1;
    ui::TEdit* Edit2;
    ui::TTimer* Timer1;
    ui::TPaintBox* PaintBox3;
    ui::TButton* Button3;
    ui::TButton* Button4;
    ui::TTimer* Timer2;
    ui::TScrollBar* ScrollBar2;
    ui::TLabel* Label2;
    ui::TScrollBar* ScrollBar3;
    ui::TLabel* Label3;
    ui::TScrollBar* ScrollBar4;
    ui::TLabel* Label4;
    ui::TTimer* Timer3;
    ui::TImage* Image1;
    ui::TButton* Button7;
    ui::TSavePictureDialog* SavePictureDialog1;
    ui::TButton* Button5;
    ui::TOpenPictureDialog* OpenPictureDialog1;
    ui::TPaintBox* PaintBox1;
    ui::TButton* Button6;
    ui::TScrollBar* ScrollBar5;
    ui::TLabel* Label5;
    ui::TEdit* Edit4;
    ui::TLabel* Label6;
    ui::TScrollBar* ScrollBar6;
    ui::TEdit* Edit3;
    ui::TButton* Button8;
    ui::TRadioButton* RadioButton1;
    ui::TRadioButton* RadioButton2;

    ui::Canvas* WaveCanvas = nullptr;     // PaintBox1
    ui::Canvas* SpectrumCanvas = nullptr; // Image1's bitmap
    ui::Canvas* LevelCanvas = nullptr;    // PaintBox3

    // The folder last used for pictures in this run, where both picture
    // dialogs start; until then they start in AppDir.
    QString PictureFolder;

    // The window's journal (window_journal.h): what the window measures, handed
    // to it as it completes.
    WindowJournal& Journal() const { return *journal_; }

    // Handlers and the steps they share, by the file that holds them.

    // lifecycle.cpp: start-up and shut-down with the settings file, the
    // activity switches, the settings scroll bars and the COM port.
    void FormCreate();
    void FormClose(); // throws when the settings cannot be written
    void PaintBackgrounds();
    void PortReopen(); // OPENCOM with ComPort's lower-case mode string, then TXD(1)
    // The settings from nastav.cfg, or the defaults. Returns the messages of
    // what could not be read or converted, in file order, for the caller to
    // show once the scroll bars have been moved.
    std::vector<std::string> ReadSettings();
    void MoveScrollBars();
    std::string SettingsPath() const; // AppDir's nastav.cfg
    void Button3Click();              // START
    void Button1Click();              // Záznam
    void Button4Click();              // Stop záznam
    void Button6Click();              // KONEC
    void ScrollBar1Change();
    void ScrollBar2Change();
    void ScrollBar3Change();
    void ScrollBar4Change();
    void ScrollBar5Change();
    void RadioButton1Click();
    void RadioButton2Click();

    // level_meter.cpp: the input level meter.
    void Timer1Timer();

    // capture.cpp: one frame into FrameBuf, the waveform swept as it comes.
    void CaptureFrame();

    // live_spectrum.cpp: the live spectrum and the 50 Hz calibration.
    void Timer2Timer();
    void Button2Click();

    // recording.cpp: the recording with its fitted curve.
    void Timer3Timer();
    void AverageSpectrum();

    // colony.cpp: the colony's reference curve, selected and stored.
    void ScrollBar6Change();
    void Button8Click();

    // pictures.cpp: spectrum pictures saved and opened in curve windows.
    void Button7Click();
    void Button5Click();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // lifecycle.cpp: the settings an entry made now records.
    journaling::Settings journalSettings() const;

    // form1_layout.cpp, with the constructor and closeEvent.
    void buildLayout();
    QString pictureStartFolder() const;
    void wireHandlers();

    std::unique_ptr<WindowJournal> journal_;
};

} // namespace p1
