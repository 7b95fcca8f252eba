// The analyser's main window: its components, laid out at fixed pixel
// positions, and its event handlers. The handlers live in one file per
// activity (lifecycle.cpp, level_meter.cpp, capture.cpp, live_spectrum.cpp,
// recording.cpp, colony.cpp, pictures.cpp).
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "analyzer/components.h"
#include "analyzer/state.h"

class QCloseEvent;

namespace p1 {

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // Builds the layout, wires every handler and runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);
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

    // Event handlers.
    void FormCreate();
    void Button2Click();
    void ScrollBar1Change();
    void Timer1Timer();
    void Button3Click();
    void Button4Click();
    void Timer2Timer();
    void ScrollBar4Change();
    void ScrollBar3Change();
    void ScrollBar2Change();
    void Timer3Timer();
    void Button1Click();
    void Button7Click();
    void Button8Click();
    void FormClose(); // throws when the settings cannot be written
    void Button5Click();
    void Button6Click();
    void ScrollBar5Change();
    void ScrollBar6Change();
    void RadioButton1Click();
    void RadioButton2Click();

    // Shared steps of the activities.
    void PaintBackgrounds();
    void CaptureFrame();
    // OPENCOM with ComPort's lower-case mode string, then TXD(1).
    void PortReopen();
    // The settings from nastav.cfg, or the defaults. Returns the messages of
    // what could not be read or converted, in file order, for the caller to
    // show once the scroll bars have been moved.
    std::vector<std::string> ReadSettings();
    void MoveScrollBars();
    // AppDir's nastav.cfg.
    std::string SettingsPath() const;
    void AverageSpectrum();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildLayout();
    QString pictureStartFolder() const;
    void wireHandlers();
};

} // namespace p1
