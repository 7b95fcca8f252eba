// The program's language: Czech, as the window was designed, whatever the
// locale says; English on request. Qt's own dialogs and buttons follow it.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace cli {

enum class Language { Czech, English };

// -h, --help with a text in the language (Qt's Czech has none for its own);
// the caller shows the help when parser.isSet("help").
void AddHelpOption(QCommandLineParser& parser);

// --language LANG (cs or en).
void AddLanguageOption(QCommandLineParser& parser);

// The language the raw arguments ask for, read before any parser runs so
// that the parser's own messages already speak it. Anything but "en" is
// Czech here; CheckLanguageOption reports a wrong value.
Language LanguageFromArguments(const QStringList& arguments);

// False, with the reason in *error, when --language names no language we have.
bool CheckLanguageOption(const QCommandLineParser& parser, QString* error);

// Installs the translations of the language into the application object that
// exists now: Qt's own Czech (qtbase_cs) for Czech, our English for English.
// Called again after a new application object has been made.
void InstallLanguage(Language language);

// The application font (Liberation Sans, so that dialogs and message boxes
// do not fall back to a monospace face on a minimal install) and the window
// icon. Needs the QApplication.
void InstallLookAndFeel();

} // namespace cli
