/*
 * Finds the app bundle around an executable and reads text values from its property list. The path
 * check works on names alone and never touches the disk; a missing or unsuitable value comes back
 * as an empty optional, not an exception.
 */
#include "MainBundle.h"

#include <QFile>
#include <QXmlStreamReader>

namespace zorv::MainBundle {

std::filesystem::path executable() {
    std::error_code error;
    // The error_code overload doesn't throw; a failure becomes an empty path, which bundleOf then
    // rejects.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable) {
    const std::filesystem::path macos = executable.parent_path();
    const std::filesystem::path contents = macos.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    if (executable.filename() != "ZORV" || macos.filename() != "MacOS" || contents.filename() != "Contents") {
        return std::nullopt;
    }
    const std::string name = bundle.filename().string();
    // More than four characters are required, so a folder named just ".app" is refused while
    // "A.app" passes.
    if (name.size() <= 4 || !name.ends_with(".app")) return std::nullopt;
    return bundle;
}

std::optional<std::string> infoString(const std::filesystem::path& bundle, const std::string& key) {
    QFile file(QString::fromStdString((bundle / "Contents" / "Info.plist").string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QXmlStreamReader xml(&file);
    // The top-level dict of <plist>: its <key> elements at depth 3, each followed by its value.
    int depth = 0;
    // True from the wanted key until the next key at the same depth. With plist at 1 and dict at
    // 2, the dict's keys and values are at 3.
    bool wanted = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth != 3) continue;
            if (xml.name() == u"key") {
                const QString name = xml.readElementText();
                // readElementText has already consumed the end tag, so the loop won't see it and
                // the depth is lowered here.
                --depth;
                wanted = name == QString::fromStdString(key);
                continue;
            }
            if (wanted) {
                // A wanted key with another type of value ends the search.
                if (xml.name() != u"string") return std::nullopt;
                return xml.readElementText().toStdString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Malformed XML also arrives here, since atEnd turns true on an error.
    return std::nullopt;
}

}  // namespace zorv::MainBundle
