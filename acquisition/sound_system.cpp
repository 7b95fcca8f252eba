/*
 * Finds the sound module, loads it at the first call of Sound and keeps the object its entry
 * function makes for the rest of the process. A failed attempt is not remembered, so the next call
 * tries the candidates again.
 */
#include "acquisition/sound_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <dlfcn.h>

#include "acquisition/seams.h"

namespace acquisition {

namespace {

// The module beside the program in the build tree, or where the package puts
// it relative to the program (HIVE_SOUND_MODULE_DIR, from the binary's folder).
QStringList candidates() {
    // A replaced seam gives the sole candidate; the usual places are then not tried.
    if (seams::SoundModule) return {QString::fromStdString(seams::SoundModule())};
    // Resolving the link gives the program's real folder, whatever the working directory or a
    // symlink used to start it.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir dir = QFileInfo(exe).absoluteDir();
    const QString name = QStringLiteral(HIVE_SOUND_MODULE_NAME);
    return {dir.filePath(name),
            QDir::cleanPath(dir.filePath(QStringLiteral(HIVE_SOUND_MODULE_DIR) + u'/' + name))};
}

} // namespace

SoundSystem* Sound(std::string& why) {
    static std::unique_ptr<SoundSystem> sound;
    if (sound) return sound.get();
    using Entry = SoundSystem* (*)();
    Entry entry = nullptr;
    std::string tried;
    for (const QString& path : candidates()) {
        if (entry) break;
        // RTLD_NOW makes unresolved symbols fail here, where the next candidate can still be
        // tried, instead of at a later call.
        void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            if (const char* e = dlerror()) tried = e;
            continue;
        }
        entry = reinterpret_cast<Entry>(dlsym(module, "hive_analyzer_sound_system"));
        if (!entry) tried = path.toStdString() + ": no entry";
    }
    if (!entry) {
        why = QCoreApplication::translate("acquisition", "zvukový modul programu nelze načíst (%1)")
                  .arg(QString::fromStdString(tried))
                  .toStdString();
        return nullptr;
    }
    sound.reset(entry());
    return sound.get();
}

} // namespace acquisition
