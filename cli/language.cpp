/*
 * The program's own texts are written in Czech, and English is a translator laid over them.
 * LanguageFromArguments reads the wish from the raw arguments, because option texts are translated
 * at the moment they are added to a parser; CheckLanguageOption judges the same option once
 * parsing is done. InstallLanguage swaps two translators that live as long as the process, so it
 * can be called again for another language or application object.
 */
#include "cli/language.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>

namespace cli {

namespace {

const QString kLanguage = QStringLiteral("language");

struct Text {
    Q_DECLARE_TR_FUNCTIONS(Language)
};

// Static, because installTranslator keeps only the pointer: the translator must outlive the call,
// and what it has loaded is there for the next one.
QTranslator& qtTranslator() {
    static QTranslator t;
    return t;
}

QTranslator& ownTranslator() {
    static QTranslator t;
    return t;
}

} // namespace

void AddHelpOption(QCommandLineParser& parser) {
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                           Text::tr("Vypsat tuto nápovědu k volbám příkazového řádku a skončit.")));
}

void AddLanguageOption(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        kLanguage, Text::tr("Jazyk programu: cs (čeština, výchozí) nebo en (angličtina)."),
        Text::tr("JAZYK")));
}

// The last value given wins, as with QCommandLineParser::value: "--language en --language=cs"
// yields Czech.
Language LanguageFromArguments(const QStringList& arguments) {
    QString value;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // What follows a bare "--" is positional, even if it looks like the option.
        if (a == QStringLiteral("--")) break;
        // A trailing "--language" without a value changes nothing; otherwise ++i steps over the
        // value so that it is not examined as an option itself.
        if ((a == QStringLiteral("--language") || a == QStringLiteral("-language")) &&
            i + 1 < arguments.size())
            value = arguments[++i];
        else if (a.startsWith(QStringLiteral("--language=")))
            value = a.mid(11);
    }
    return value.compare(QStringLiteral("en"), Qt::CaseInsensitive) == 0 ? Language::English
                                                                         : Language::Czech;
}

bool CheckLanguageOption(const QCommandLineParser& parser, QString* error) {
    if (!parser.isSet(kLanguage)) return true;
    const QString value = parser.value(kLanguage).toLower();
    if (value == QStringLiteral("cs") || value == QStringLiteral("en")) return true;
    *error = Text::tr("neznámý jazyk „%1“: zvolte cs nebo en").arg(parser.value(kLanguage));
    return false;
}

void InstallLanguage(Language language) {
    // Both are taken out first, or English would stay in force after a switch to Czech. Removing
    // one that is not installed does no harm.
    QCoreApplication::removeTranslator(&qtTranslator());
    QCoreApplication::removeTranslator(&ownTranslator());
    if (language == Language::Czech) {
        // Debian's qt6-translations-l10n; without it Qt's dialogs stay English.
        if (qtTranslator().isEmpty())
            (void)qtTranslator().load(QStringLiteral("qtbase_cs"),
                                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        // A failed load leaves the translator empty; it is then not installed, and the next call
        // tries the load again.
        if (!qtTranslator().isEmpty()) QCoreApplication::installTranslator(&qtTranslator());
    } else {
        // Built into the program, so it cannot go missing.
        if (ownTranslator().isEmpty())
            (void)ownTranslator().load(QStringLiteral(":/i18n/hive-analyzer_en.qm"));
        if (!ownTranslator().isEmpty()) QCoreApplication::installTranslator(&ownTranslator());
    }
}

void InstallLookAndFeel() {
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Liberation Sans"));
    QApplication::setFont(font);
    // The PNGs are read as PNG, nothing else tried: otherwise Qt loads the
    // icon engine and every image format plugin (and libjpeg) to ask them first.
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        QImageReader reader(QStringLiteral(":/icons/hive-analyzer-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    QApplication::setWindowIcon(icon);
}

} // namespace cli
