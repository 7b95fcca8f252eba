// One language: Czech everywhere by default, Qt's own dialogs and buttons
// included, and the whole window in English under --language en.
#include <QCommandLineParser>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "analyzer/form1.h"
#include "cli/language.h"
#include "support/form_environment.h"

namespace {

// Checks how the language is picked from the arguments and what the installed choice does to Qt's
// own dialogs, the main window and translated messages. The installed language belongs to the
// whole process, not to a parser or a window. Tests that look at texts therefore install a
// language first and make their widgets afterwards.
class LanguageTest : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so a test that stops early under English still hands
    // Czech to the next one.
    void TearDown() override { cli::InstallLanguage(cli::Language::Czech); }
};

TEST_F(LanguageTest, ArgumentsPickTheLanguageBeforeAnyParser) {
    const struct {
        QStringList args;
        cli::Language want;
    } cases[] = {
        {{}, cli::Language::Czech},
        {{"--language", "en"}, cli::Language::English},
        {{"--language=en"}, cli::Language::English},
        {{"--com1", "hive", "--language", "EN"}, cli::Language::English},
        {{"--language", "cs"}, cli::Language::Czech},
        {{"--language", "de"}, cli::Language::Czech},
        {{"--", "--language", "en"}, cli::Language::Czech},
    };
    // The raw list is searched without a parser, so there is no way to report a bad value here:
    // "de" simply gives Czech. After "--" the words no longer count as options, hence Czech in the
    // last row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(cli::LanguageFromArguments(QStringList{"hive-analyzer"} + c.args), c.want);
    }
}

TEST_F(LanguageTest, OnlyCzechAndEnglishAreAccepted) {
    for (const char* value : {"cs", "en", "EN"}) {
        QCommandLineParser parser;
        cli::AddLanguageOption(parser);
        ASSERT_TRUE(parser.parse({"hive-analyzer", "--language", value}));
        QString error;
        EXPECT_TRUE(cli::CheckLanguageOption(parser, &error)) << value;
    }
    QCommandLineParser parser;
    cli::AddLanguageOption(parser);
    // Parsing succeeds, since the parser knows just that the option takes a value. Refusing "fr"
    // is left to CheckLanguageOption, which also fills in the message.
    ASSERT_TRUE(parser.parse({"hive-analyzer", "--language", "fr"}));
    QString error;
    EXPECT_FALSE(cli::CheckLanguageOption(parser, &error));
    EXPECT_TRUE(error.contains("fr")) << error.toStdString();
}

TEST_F(LanguageTest, StandardButtonsAndFileDialogsSpeakCzech) {
    cli::InstallLanguage(cli::Language::Czech);
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8("&Ano"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8("&Ne"));
    QMessageBox ok(QMessageBox::Critical, "", "", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(ok.button(QMessageBox::Cancel)->text(), QString::fromUtf8("Zrušit"));

    QFileDialog dlg;
    // A native dialog would have no Qt child widgets for findChild to return.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    // Save mode gives the accept button the text for saving instead of opening.
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    auto* buttons = dlg.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList texts;
    for (QAbstractButton* b : buttons->buttons())
        texts << b->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("&Uložit"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Zrušit"))) << texts.join('|').toStdString();
    // The label is found by the object name it has inside Qt's dialog, so a Qt that renames it
    // fails at the null check instead of crashing.
    auto* lookIn = dlg.findChild<QLabel*>("lookInLabel");
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QString::fromUtf8("Hledat v:"));
}

TEST_F(LanguageTest, UnderEnglishTheWholeWindowIsEnglish) {
    testing_support::FormEnvironment env;
    ASSERT_TRUE(env.Valid());
    // Has to come before the form is built, so that its captions are made in English.
    cli::InstallLanguage(cli::Language::English);
    p1::TForm1 form;
    EXPECT_EQ(form.windowTitle(), "Spectrum Analyser");
    // The texts are read from the form as the table is built. The Czech captions are not compared;
    // they label the row in a failure message.
    const struct {
        QWidget* widget;
        QString text;
        const char* czech;
    } cases[] = {
        {form.Button3, form.Button3->text(), "START"},
        {form.Button1, form.Button1->text(), "Záznam"},
        {form.Button4, form.Button4->text(), "Stop záznam"},
        {form.Button7, form.Button7->text(), "Uložit křivku"},
        {form.Button5, form.Button5->text(), "Načíst křivku"},
        {form.Button8, form.Button8->text(), "Uložit záznam"},
        {form.Button2, form.Button2->text(), "Kalibrace 50Hz"},
        {form.Button6, form.Button6->text(), "KONEC"},
        {form.Label1, form.Label1->text(), "Délka záznamu "},
        {form.Label2, form.Label2->text(), "Citlivost vstupu"},
        {form.Label3, form.Label3->text(), "Zesílení výstupu"},
        {form.Label4, form.Label4->text(), "Šířka spektra"},
        {form.Label5, form.Label5->text(), "Šířka vyhlazení"},
        {form.Label6, form.Label6->text(), "Včelstvo"},
    };
    // Matched to the table above by position, so a new row needs its English text at the same
    // place. The trailing space in "Record length " is part of the caption.
    const QStringList english{"START",          "Record",         "Stop record",    "Save curve",
                              "Load curve",     "Save reference", "Calibrate 50Hz", "QUIT",
                              "Record length ", "Sensitivity",    "Output gain",    "Bandwidth",
                              "Smoothing",      "Colony"};
    // Guards the indexing below: a shorter list would be read past its end.
    ASSERT_EQ(static_cast<qsizetype>(std::size(cases)), english.size());
    // For i = 1 this pairs Button1, labelled "Záznam", with "Record". The width check measures
    // each caption in its widget's own font.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].czech);
        EXPECT_EQ(cases[i].text, english[static_cast<qsizetype>(i)]);
        // A caption must fit its control in the fixed layout.
        EXPECT_LE(cases[i].widget->fontMetrics().horizontalAdvance(cases[i].text),
                  cases[i].widget->width())
            << cases[i].text.toStdString();
    }
    EXPECT_EQ(form.Edit1->text(), "Maximum:");
    EXPECT_TRUE(env.errors.empty());

    // Qt's dialogs are English too: no Czech translation is loaded.
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Yes");
}

TEST_F(LanguageTest, ProgramMessagesAreCzechByDefaultAndEnglishOnRequest) {
    // A lambda, so the lookup is made anew at each call and follows the language installed just
    // before. The key is itself the Czech text, which translate() returns when it finds no
    // translation.
    const auto unknown = [] { return QCoreApplication::translate("ui", "Neznámá chyba"); };
    cli::InstallLanguage(cli::Language::Czech);
    EXPECT_EQ(unknown(), QString::fromUtf8("Neznámá chyba"));
    cli::InstallLanguage(cli::Language::English);
    EXPECT_EQ(unknown(), "Unknown error");
}

} // namespace
