/*
 * Offers the two options that choose the data folder, turns the choice into a path and, for a
 * command that writes there, makes that folder the current directory. AddDataDirOptions must have
 * run on the parser before ChosenDataDir reads it; the path chosen then goes to EnterDataDir, or
 * is only looked into by a command that uses Locate. Failures come back as a translated sentence
 * for the caller to tell, and nothing is printed here.
 */
#include "cli/data_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace cli {

namespace {

const QString kDataDir = QStringLiteral("data-dir");
const QString kUserData = QStringLiteral("user-data");

// The messages and option texts, translated in the context "DataDir".
struct Text {
    Q_DECLARE_TR_FUNCTIONS(DataDir)
};

// The system's reason in the program's language where we know it.
QString reason(const std::error_code& ec) {
    // The values are errno numbers, as the filesystem library reports them on POSIX systems.
    // Anything not listed keeps the system's own wording, which may be in another language.
    switch (ec.value()) {
    case EACCES:
    case EPERM:
        return Text::tr("přístup odepřen");
    case EROFS:
        return Text::tr("systém souborů je jen pro čtení");
    case ENOSPC:
        return Text::tr("disk je plný");
    case ENOTDIR:
    case EEXIST:
        return Text::tr("v cestě je soubor, ne složka");
    case ENOENT:
        return Text::tr("cesta neexistuje");
    default:
        return QString::fromLocal8Bit(ec.message());
    }
}

} // namespace

// Both uses register the same two names and differ only in their help texts, so ChosenDataDir need
// not know which was added.
void AddDataDirOptions(QCommandLineParser& parser, DataDirUse use) {
    if (use == DataDirUse::Enter) {
        parser.addOption(QCommandLineOption(
            kDataDir,
            Text::tr("Soubor nastav.cfg a soubory včelstev (1.dat až 200.dat) ukládat do "
                     "SLOŽKY, která se podle potřeby vytvoří. Bez této volby zůstávají ve "
                     "složce, ze které byl program spuštěn."),
            Text::tr("SLOŽKA")));
        parser.addOption(
            QCommandLineOption(kUserData, Text::tr("Ukládat je do datové složky uživatele, %1 (tak "
                                                   "program spouští nabídka plochy).")
                                              .arg(QDir::toNativeSeparators(UserDataDir()))));
        return;
    }
    parser.addOption(QCommandLineOption(
        kDataDir,
        Text::tr("Deník (journal.sqlite) hledat v datové SLOŽCE okna nebo monitoru; nic se v "
                 "ní nevytváří. Bez této volby ve složce, ze které byl program spuštěn."),
        Text::tr("SLOŽKA")));
    parser.addOption(
        QCommandLineOption(kUserData, Text::tr("Hledat deník v datové složce uživatele, %1.")
                                          .arg(QDir::toNativeSeparators(UserDataDir()))));
}

QString UserDataDir() {
    // $XDG_DATA_HOME only when it is an absolute path (a relative one is
    // invalid and ignored), ~/.local/share otherwise. Qt 6.4 would take a
    // relative one as it stands, relative to wherever the program starts.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // "/srv/d/" gives /srv/d/hive-analyzer, cleanPath having dropped the last slash; "data" or an
    // unset variable gives the folder under the home directory. The path is only put together
    // here, not created.
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
                             ? QDir::cleanPath(xdg)
                             : QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/hive-analyzer");
}

// With both options given, --data-dir wins. An empty result makes Configure stay in the current
// directory.
QString ChosenDataDir(const QCommandLineParser& parser) {
    if (parser.isSet(kDataDir)) return parser.value(kDataDir);
    if (parser.isSet(kUserData)) return UserDataDir();
    return {};
}

// On false, *error holds the whole message, so the pointer must not be null. Folders created
// before a later step fails are left in place.
bool EnterDataDir(const QString& dir, QString* error) {
    const QString shown = QDir::toNativeSeparators(dir);
    if (dir.isEmpty()) {
        *error = Text::tr("datová složka není zadána");
        return false;
    }
    std::error_code ec;
    const std::filesystem::path path(dir.toStdString());
    // Creates missing parents too, and a folder that already exists is no error. The overload with
    // the error code reports failures through ec instead of throwing.
    std::filesystem::create_directories(path, ec);
    if (ec) {
        *error = Text::tr("datovou složku %1 nelze vytvořit: %2").arg(shown, reason(ec));
        return false;
    }
    // No error above is not taken as proof of a folder: what stands at the path has to be a
    // directory before it is entered.
    if (!QFileInfo(dir).isDir()) {
        *error = Text::tr("%1 není složka").arg(shown);
        return false;
    }
    // Changes the directory of the whole process, so relative paths used afterwards start from
    // here. It can still fail for an existing folder, for instance one without search permission.
    if (!QDir::setCurrent(dir)) {
        *error = Text::tr("do datové složky %1 nelze přejít").arg(shown);
        return false;
    }
    return true;
}

} // namespace cli
