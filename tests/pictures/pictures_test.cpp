// "Uložit křivku" and "Načíst křivku": the saved bitmap, the curve windows
// they create, the port reopen after every dialog, and the real file dialogs.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <functional>

#include "picture_fixture.h"
#include "runtime/runtime.h"
#include "runtime/seams.h"
#include "support/ordinary_user.h"

namespace pictures_test {
namespace {

using Kind = ui::TPictureDialog::Kind;

// Reads the saved file back twice, once with Qt's own reader and once through a curve window, so a
// save fault that the program's loader happened to undo would still show.
TEST_F(PictureTest, SavedPictureReopensPixelForPixel) {
    PaintSpectrum(5);
    // Rgb32 brings both sides to one format, because QImage's comparison is false for images whose
    // formats differ, even when their colours match.
    const QImage painted = Rgb32(form->Image1->Picture());
    Answer(Path("curve.bmp"));
    form->Button7Click();
    ASSERT_TRUE(errors.empty());

    QImageReader reader(Path("curve.bmp"));
    EXPECT_EQ(reader.format(), "bmp");
    EXPECT_EQ(Rgb32(reader.read()), painted);

    Unit2::TForm2* curve = OpenCurve(Path("curve.bmp"));
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Rgb32(curve->Picture()), painted);
    EXPECT_EQ(Rgb32(curve->Image1->Picture()), painted); // fills the window exactly
    EXPECT_EQ(curve->windowTitle(), QDir::toNativeSeparators(Path("curve.bmp")));
}

TEST_F(PictureTest, SaveWritesBmpWhateverTheExtension) {
    PaintSpectrum(9);
    const QImage painted = Rgb32(form->Image1->Picture());
    for (const char* name : {"x.png", "x.jpg", "x"}) {
        SCOPED_TRACE(name);
        Answer(Path(name));
        form->Button7Click();
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // "BM" is the signature every Windows bitmap starts with, checked on the raw bytes before
        // any reader interprets them.
        EXPECT_EQ(file.read(2), "BM");
        file.close();
        QImageReader reader(Path(name));
        // Makes the reader ignore the extension, which it would otherwise use as its first hint;
        // here x.jpg holds a bitmap and x has no extension at all.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), "bmp");
        EXPECT_EQ(Rgb32(reader.read()), painted);
    }
    // Such a file still opens, its content deciding the reader.
    Unit2::TForm2* curve = OpenCurve(Path("x.png"));
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Rgb32(curve->Picture()), painted);
}

// The answer stays in force for both clicks, so both saves go to one path. The seeds differ, so a
// second save that left the first file in place would fail the comparison.
TEST_F(PictureTest, SaveOverwritesAnEarlierPicture) {
    PaintSpectrum(3);
    Answer(Path("curve.bmp"));
    form->Button7Click();
    PaintSpectrum(4);
    form->Button7Click();
    EXPECT_EQ(Rgb32(QImage(Path("curve.bmp"))), Rgb32(form->Image1->Picture()));
}

// The save writes a picture as its plain write would: in place where the
// folder takes no new file, through a link, keeping the mode; a picture its
// user may not write is refused untouched.
TEST_F(PictureTest, SaveFollowsTheFileSystemsRulesForThePicture) {
    using testing_support::AsOrdinaryUser;
    // Permission bits do not bind root, so the modes set below only mean something when an
    // ordinary user does the saving. That user must own the directory first to be able to create
    // the album in it.
    const std::string dir = Dir();
    ASSERT_TRUE(AsOrdinaryUser::Own(dir));
    AsOrdinaryUser user;
    ASSERT_TRUE(QDir(QString::fromStdString(Dir())).mkdir(QStringLiteral("album")));
    const QString kept = Path(QStringLiteral("album/kept.bmp"));
    const QString locked = Path(QStringLiteral("album/locked.bmp"));
    PaintSpectrum(1);
    for (const QString& name : {kept, locked}) {
        Answer(name);
        form->Button7Click();
    }
    // The modes change only after both pictures exist: 0444 leaves locked.bmp readable but not
    // writable, even for its owner.
    ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0444), 0);
    // 0640 differs from the 0644 a new file commonly gets, so a save that replaced the file and
    // lost its mode would show in the permission check below.
    ASSERT_EQ(::chmod(kept.toLocal8Bit().constData(), 0640), 0);
    // The target is relative and is resolved from the folder holding the link, so link.bmp leads
    // to album/kept.bmp.
    ASSERT_TRUE(QFile::link(QStringLiteral("album/kept.bmp"), Path(QStringLiteral("link.bmp"))));
    const std::string album = QFile::encodeName(Path(QStringLiteral("album"))).toStdString();
    // Without write permission on the folder nothing in it can be created, renamed or removed, but
    // an existing file can still be written if its own mode allows it. The save must therefore
    // succeed without a temporary file beside the picture.
    ASSERT_EQ(::chmod(album.c_str(), 0555), 0);

    PaintSpectrum(2);
    Answer(kept);
    EXPECT_NO_THROW(form->Button7Click());
    EXPECT_EQ(Rgb32(QImage(kept)), Rgb32(form->Image1->Picture()));

    // A new seed for each save proves that the new contents arrived: kept.bmp held seed 2 until
    // this save through the link.
    PaintSpectrum(3);
    Answer(Path(QStringLiteral("link.bmp")));
    EXPECT_NO_THROW(form->Button7Click());
    EXPECT_EQ(Rgb32(QImage(kept)), Rgb32(form->Image1->Picture()));
    // Replacing the link with an ordinary file would leave a good picture at link.bmp but break
    // the link, so this is checked apart from the pixels.
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("link.bmp"))).isSymLink());
    // Qt reports the owner's rights and the current user's rights separately. The user here is the
    // owner, so 0640 appears as read and write in both sets, plus read for the group.
    EXPECT_EQ(QFile::permissions(kept), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser |
                                            QFileDevice::ReadGroup);

    const QByteArray before = [&] {
        QFile f(locked);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    Answer(locked);
    // The handler is called directly, not through the button, so its exception arrives here
    // instead of in the error box.
    try {
        form->Button7Click();
        ADD_FAILURE() << "saved over a write-protected picture";
    } catch (const rt::Error& e) {
        EXPECT_NE(std::string(e.what()).find("File access denied"), std::string::npos) << e.what();
    }
    QFile f(locked);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    ::chmod(album.c_str(), 0755);
    // Hidden entries are listed too, so a temporary file left behind by any of the saves would
    // appear beside the two pictures.
    EXPECT_EQ(QDir(Path(QStringLiteral("album")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("kept.bmp"), QStringLiteral("locked.bmp")}));
}

TEST_F(PictureTest, FailedSaveReportsTheFileAndSkipsThePortReopen) {
    const QString name = Path("missing-folder/curve.bmp");
    Answer(name);
    try {
        form->Button7Click();
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Obrázek nelze uložit do"), std::string::npos) << message;
        EXPECT_NE(message.find(QDir::toNativeSeparators(name).toStdString()), std::string::npos)
            << message;
    }
    // SetUp emptied the call list, so an empty list here means the failed save neither closed nor
    // reopened the port.
    EXPECT_TRUE(com1->calls.empty());
    EXPECT_FALSE(QFile::exists(name));

    // Pressed as a button, the error reaches the error box.
    form->Button7->Click();
    // Click() runs the handler the way a user's press does, and the error is collected in errors
    // instead of reaching the test as an exception. The answer with the missing folder is still in
    // force.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(com1->calls.empty());
}

// Cancel in either dialog: nothing written, no window, the port reopened on
// whichever port is selected.
TEST_F(PictureTest, CancelledDialogStillReopensThePort) {
    struct Case {
        Kind dialog;
        std::int32_t port;
    };
    for (const Case c :
         {Case{Kind::Save, 1}, Case{Kind::Open, 1}, Case{Kind::Save, 2}, Case{Kind::Open, 2}}) {
        SCOPED_TRACE(testing::Message()
                     << (c.dialog == Kind::Save ? "save" : "open") << " COM" << c.port);
        p1::ComPort = c.port;
        // The port under test is opened first and the call lists are cleared afterwards, so what
        // is recorded comes from the dialog handler alone.
        PORTINC::OPENCOM(c.port == 1 ? "com1:9600,N,8,1" : "com2:9600,N,8,1");
        com1->calls.clear();
        com2->calls.clear();
        int asked = 0;
        ui::seams::PictureAnswer.Replace([&](Kind k) -> std::optional<QString> {
            EXPECT_EQ(k, c.dialog);
            ++asked;
            return std::nullopt;
        });
        if (c.dialog == Kind::Save)
            form->Button7Click();
        else
            form->Button5Click();
        EXPECT_EQ(asked, 1);
        const auto& reopened = c.port == 1 ? com1->calls : com2->calls;
        // Only the last two calls are compared, which pins the reopen on the selected port; the
        // full sequence, with its leading close, is checked for COM1 in the next test.
        EXPECT_EQ(std::vector<std::string>(reopened.end() - 2, reopened.end()), Reopen(c.port));
        EXPECT_TRUE(
            QDir(QString::fromStdString(Dir())).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        EXPECT_TRUE(Curves().isEmpty());
    }
    EXPECT_TRUE(errors.empty());
}

// One answer serves both dialogs: the save creates curve.bmp and the open then loads it. The list
// is cleared in between so that each handler must produce the whole sequence by itself.
TEST_F(PictureTest, ConfirmedDialogsReopenThePortAfterwards) {
    Answer(Path("curve.bmp"));
    form->Button7Click();
    EXPECT_EQ(com1->calls, (std::vector<std::string>{"close", "open COM1", "TXD 1"}));
    com1->calls.clear();
    form->Button5Click();
    EXPECT_EQ(com1->calls, (std::vector<std::string>{"close", "open COM1", "TXD 1"}));
}

TEST_F(PictureTest, EachOpenMakesANewWindowAtTheNextTwoRandomNumbers) {
    PaintSpectrum(1);
    Answer(Path("a.bmp"));
    form->Button7Click();

    // The expected numbers are drawn beforehand from one sequence, and the program is then given a
    // second one with the same seed, which repeats them. Two windows use draws[0] to draws[3];
    // draws[4] is left over to show where the sequence stands at the end.
    rt::RandomSequence sequence(2024);
    std::vector<int> draws;
    for (int i = 0; i < 5; ++i)
        draws.push_back(sequence.Next(300));
    rt::seams::Random.Replace([again = rt::RandomSequence(2024)](std::int32_t range) mutable {
        return again.Next(range);
    });

    Answer(Path("a.bmp"));
    form->Button5Click();
    Answer(std::nullopt); // a cancel in between draws nothing
    form->Button5Click();
    Answer(Path("a.bmp"));
    form->Button5Click();

    const auto curves = Curves();
    ASSERT_EQ(curves.size(), 2);
    EXPECT_NE(curves[0], curves[1]);
    for (int i = 0; i < 2; ++i) {
        // For the second window i is 1, so its top is draws[2] and its left is draws[3]. Had the
        // cancelled dialog drawn numbers, this window would be off.
        SCOPED_TRACE(i);
        // Top was drawn first, then left.
        EXPECT_EQ(curves[i]->pos(), QPoint(draws[2 * i + 1], draws[2 * i]));
        EXPECT_TRUE(curves[i]->isVisible());
        EXPECT_FALSE(curves[i]->isModal());
        EXPECT_TRUE(curves[i]->isWindow());
        // The analyser window is the parent although each curve is a window of its own; Curves()
        // finds them through this, and Qt deletes children with their parent.
        EXPECT_EQ(curves[i]->parentWidget(), form.get());
    }
    EXPECT_EQ(rt::Random(300), draws[4]); // two numbers per window, no more
}

TEST_F(PictureTest, CurveWindowsEndWithTheAnalyserWindow) {
    Answer(Path("a.bmp"));
    form->Button7Click();
    form->Button5Click();
    form->Button5Click();
    const auto curves = Curves();
    ASSERT_EQ(curves.size(), 2);
    // A QPointer becomes null when its object is destroyed, which a plain pointer could not show
    // after the reset.
    QPointer<Unit2::TForm2> first = curves[0], second = curves[1];
    form.reset();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

// The real file dialogs, answered from a timer inside their own event loop.
// The answer waits for a few ticks of an unrelated timer, so the test also
// shows that timers keep firing while a dialog is open.
class RealDialogTest : public PictureTest {
  protected:
    // Must be called before the click that opens the dialog, because that click does not return
    // until the dialog has closed. The tick count restarts at zero for each dialog.
    void AnswerRealDialog(std::function<void(QFileDialog*)> act) {
        ticks_ = 0;
        ticker_ = std::make_unique<ui::TTimer>();
        ticker_->SetInterval(1);
        ticker_->OnTimer = [this] { ++ticks_; };
        ticker_->SetEnabled(true);
        poll(std::move(act));
    }
    void TearDown() override {
        // The ticker's handler writes to ticks_ through this object, so it goes before the rest of
        // the fixture is taken down.
        ticker_.reset();
        PictureTest::TearDown();
    }
    // As the operator would: the name typed into the file name box.
    static void Type(QFileDialog* dlg, const QString& text) {
        // "fileNameEdit" is the name inside Qt's own dialog widget; a native system dialog would
        // have no such child. The assertion leaves only this helper, not the calling test.
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    }
    int ticks_ = 0;
    std::unique_ptr<ui::TTimer> ticker_;

  private:
    void poll(std::function<void(QFileDialog*)> act) {
        // Each shot fires once, so poll arms itself again until a file dialog is the active modal
        // widget and three ticks have passed. The action is moved from one shot to the next, which
        // is why the lambda is mutable.
        QTimer::singleShot(1, [this, act = std::move(act)]() mutable {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg || ticks_ < 3) return poll(std::move(act));
            // Armed before the action, because a refused answer can open a message box whose own
            // event loop keeps act from returning.
            guard(dlg);
            act(dlg);
        });
    }
    // Never leave a dialog open: whatever is modal on top of it (a refused
    // answer's message box, then the dialog itself) is cancelled.
    static void guard(QFileDialog* dlg) {
        // Passing dlg as the context drops the pending shot if the dialog is destroyed first. With
        // a message box on top, one round rejects the box and a later one the dialog, 100 ms
        // apart.
        QTimer::singleShot(100, dlg, [dlg] {
            if (!dlg->isVisible()) return;
            ADD_FAILURE() << "the dialog refused the answer";
            if (auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                top->reject();
            guard(dlg);
        });
    }
};

TEST_F(RealDialogTest, SaveDialogAddsBmpToANameTypedWithoutOne) {
    PaintSpectrum(2);
    AnswerRealDialog([this](QFileDialog* dlg) {
        EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dlg->defaultSuffix(), "bmp");
        EXPECT_TRUE(dlg->nameFilters().front().contains("*.bmp"));
        Type(dlg, Path("spectrum")); // typed without an extension
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dlg, "accept");
    });
    form->Button7Click();
    // The click returned only after the dialog closed, so these ticks were counted while the
    // handler was still waiting inside it.
    EXPECT_GE(ticks_, 3);
    EXPECT_EQ(QFileInfo(form->SavePictureDialog1->FileName), QFileInfo(Path("spectrum.bmp")));
    EXPECT_EQ(Rgb32(QImage(Path("spectrum.bmp"))), Rgb32(form->Image1->Picture()));
    EXPECT_EQ(com1->calls, (std::vector<std::string>{"close", "open COM1", "TXD 1"}));
}

TEST_F(RealDialogTest, OpenDialogOffersThePictureKindsWeRead) {
    Answer(Path("a.bmp"));
    form->Button7Click();
    // The scripted answer was only needed to create a.bmp; after the reset the next click opens
    // the real dialog.
    ui::seams::PictureAnswer.Reset();
    QStringList filters;
    AnswerRealDialog([&](QFileDialog* dlg) {
        EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dlg->fileMode(), QFileDialog::ExistingFile);
        filters = dlg->nameFilters();
        Type(dlg, Path("a.bmp"));
        QMetaObject::invokeMethod(dlg, "accept");
    });
    form->Button5Click();
    ASSERT_FALSE(filters.isEmpty());
    for (const char* kind : {"*.bmp", "*.ico", "*.png", "*.jpg", "*.jpeg", "*.gif"})
        EXPECT_TRUE(filters.front().contains(kind)) << kind;
    // Whether metafiles can be read depends on the installed image plugins, so the expected filter
    // follows what Qt reports instead of a fixed list.
    const bool metafiles = QImageReader::supportedImageFormats().contains("wmf");
    EXPECT_EQ(filters.join(' ').contains("*.wmf"), metafiles);
    EXPECT_EQ(filters.back(), QString::fromUtf8("Všechny soubory (*)"));
    EXPECT_EQ(Curves().size(), 1);
    EXPECT_EQ(form->OpenPictureDialog1->FileName, Path("a.bmp"));
}

TEST_F(RealDialogTest, CancelledOpenDialogCreatesNoWindow) {
    AnswerRealDialog([](QFileDialog* dlg) { dlg->reject(); });
    form->Button5Click();
    EXPECT_TRUE(Curves().isEmpty());
    // The same sequence as after a confirmed dialog: cancelling skips the window but not the
    // reopening.
    EXPECT_EQ(com1->calls, (std::vector<std::string>{"close", "open COM1", "TXD 1"}));
}

} // namespace
} // namespace pictures_test

namespace pictures_test {
namespace {

// Both picture dialogs start in AppDir, then in the folder a picture was
// last saved to or opened from in this run.
TEST_F(RealDialogTest, PictureDialogsStartWherePicturesWereLast) {
    // Three dialogs are looked at in turn, and each is rejected once its directory is noted, so
    // only the scripted save and open in between can move the starting folder.
    const QDir appDir(QString::fromStdString(p1::AppDir));
    QString seen;
    AnswerRealDialog([&](QFileDialog* dlg) {
        seen = dlg->directory().absolutePath();
        dlg->reject();
    });
    form->Button5Click();
    EXPECT_EQ(QDir(seen), appDir) << "the first open dialog";

    ASSERT_TRUE(QDir().mkpath(Path("saved/here")));
    Answer(Path("saved/here/a.bmp"));
    form->Button7Click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    ui::seams::PictureAnswer.Reset();
    AnswerRealDialog([&](QFileDialog* dlg) {
        seen = dlg->directory().absolutePath();
        dlg->reject();
    });
    form->Button5Click();
    EXPECT_EQ(QDir(seen), QDir(Path("saved/here"))) << "the open dialog after a save";

    ASSERT_TRUE(QDir().mkpath(Path("opened")));
    // The copy lies in a folder of its own, so the last check can only pass if opening a picture
    // moved the starting folder away from saved/here.
    ASSERT_TRUE(QFile::copy(Path("saved/here/a.bmp"), Path("opened/b.bmp")));
    Answer(Path("opened/b.bmp"));
    form->Button5Click();
    ui::seams::PictureAnswer.Reset();
    AnswerRealDialog([&](QFileDialog* dlg) {
        seen = dlg->directory().absolutePath();
        dlg->reject();
    });
    // The save dialog is asked after an open, and the open dialog was asked after a save, which
    // shows that both share one remembered folder.
    form->Button7Click();
    EXPECT_EQ(QDir(seen), QDir(Path("opened"))) << "the save dialog after an open";
}

} // namespace
} // namespace pictures_test
