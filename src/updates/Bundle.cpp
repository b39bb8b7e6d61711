/*
 * Derives an app bundle's folder from the path of its executable, and the paths inside the bundle
 * by appending to the stored one. main() finds the running executable and hands it to
 * containing(), which judges by folder names alone. infoDictionary() is the step that opens a
 * file.
 */
#include "Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "PropertyList.h"

namespace zorv {

Bundle::Bundle(QString path) : path_(std::move(path)) {}

Bundle Bundle::main() {
    // Before the application object exists Qt cannot say; the kernel always can.
    QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (executable.isEmpty()) executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return containing(executable);
}

Bundle Bundle::containing(const QString& executablePath) {
    const QString folder = QFileInfo(executablePath).absolutePath();
    const QString contents = QFileInfo(folder).path();
    // Both names must match: /opt/ZORV.app/Contents/MacOS/ZORV gives /opt/ZORV.app, while
    // /opt/build/ZORV gives /opt/build. The ".app" ending is not required here; isAppBundle()
    // tests it.
    if (QFileInfo(folder).fileName() == QLatin1String("MacOS") &&
        QFileInfo(contents).fileName() == QLatin1String("Contents"))
        return Bundle(QFileInfo(contents).path());
    return Bundle(folder);
}

bool Bundle::isAppBundle() const { return path_.endsWith(QLatin1String(".app")); }

QString Bundle::contentsPath() const { return path_ + QLatin1String("/Contents"); }

QString Bundle::infoPlistPath() const { return contentsPath() + QLatin1String("/Info.plist"); }

QString Bundle::resourcesPath() const { return contentsPath() + QLatin1String("/Resources"); }

std::optional<QVariantMap> Bundle::infoDictionary() const { return PropertyList::readDictionaryFile(infoPlistPath()); }

}  // namespace zorv
