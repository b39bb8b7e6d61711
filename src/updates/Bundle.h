#pragma once

#include <optional>

#include <QString>
#include <QVariantMap>

namespace zorv {

// An app bundle on disk: ZORV.app/Contents/MacOS/ZORV (the executable), Contents/Info.plist,
// Contents/Resources/. An executable that does not lie at that place has its own folder as its bundle,
// with no Info.plist (a development build).
class Bundle {
public:
    explicit Bundle(QString path);

    // The bundle this process runs from.
    static Bundle main();
    // The bundle of an executable: the folder above Contents/MacOS, else the executable's folder.
    static Bundle containing(const QString& executablePath);

    const QString& path() const { return path_; }
    // "Runs from an app bundle": the bundle's path ends in ".app".
    bool isAppBundle() const;

    QString contentsPath() const;
    QString infoPlistPath() const;
    QString resourcesPath() const;
    // The Info.plist's top-level dictionary; nullopt when there is none or it is unreadable.
    std::optional<QVariantMap> infoDictionary() const;

    bool operator==(const Bundle&) const = default;

private:
    QString path_;
};

}  // namespace zorv
