/*
 * Finds the application's directory from its executable and derives the paths of its parts from
 * that. The paths are put together as strings, so only reading the info dictionary goes to a file
 * under them.
 */
#include "Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "PropertyList.h"

namespace zorv {

Bundle::Bundle(QString path) : m_path(std::move(path)) {}

Bundle Bundle::main() {
    // Before the application object exists Qt cannot say; the kernel always can.
    QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (executable.isEmpty()) executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return containing(executable);
}

// "/opt/X.app/Contents/MacOS/x" gives "/opt/X.app". In any other layout the result is the
// executable's own directory.
Bundle Bundle::containing(const QString& executablePath) {
    const QFileInfo executable(executablePath);
    const QDir macos = executable.absoluteDir();
    // A separate copy climbs, because cdUp changes the object and the fallback still needs the
    // starting directory.
    QDir contents = macos;
    if (macos.dirName() == QLatin1String("MacOS") && contents.cdUp() && contents.dirName() == QLatin1String("Contents")) {
        QDir bundle = contents;
        if (bundle.cdUp()) return Bundle(bundle.absolutePath());
    }
    return Bundle(macos.absolutePath());
}

// Judges by the suffix alone; nothing is looked up on disk.
bool Bundle::isAppBundle() const { return m_path.endsWith(QLatin1String(".app")); }

QString Bundle::contentsPath() const { return m_path + QLatin1String("/Contents"); }

QString Bundle::infoPlistPath() const { return contentsPath() + QLatin1String("/Info.plist"); }

QString Bundle::resourcesPath() const { return contentsPath() + QLatin1String("/Resources"); }

std::optional<QVariantMap> Bundle::infoDictionary() const { return PropertyList::readDictionaryFile(infoPlistPath()); }

}  // namespace zorv
