#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace zorv {

// XML property lists, the form of a bundle's Info.plist. Values become QString (string), qint64 (integer),
// double (real), bool (true/false), QDateTime (date), QByteArray (data), QVariantList (array) and
// QVariantMap (dict).
namespace PropertyList {

// The top-level dictionary, or nullopt when the text is not a property list with a dict at its top.
std::optional<QVariantMap> readDictionary(const QByteArray& xml);
std::optional<QVariantMap> readDictionaryFile(const QString& path);

}  // namespace PropertyList

}  // namespace zorv
