/*
 * Turns an XML property list into Qt values with a streaming reader. readValue() chooses by
 * element name and recurses through readDict() and readArray(); each must finish on the end
 * element of what it read, because the loops around it continue from there. A fault at any depth
 * throws Unreadable, which readDictionary() turns into nullopt, so callers get a whole dictionary
 * or none.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace zorv {

namespace {

struct Unreadable {};

QVariant readValue(QXmlStreamReader& xml);

// Called with the reader on a start element; leaves it on the matching end element.
QVariantMap readDict(QXmlStreamReader& xml) {
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) throw Unreadable{};
        const QString key = xml.readElementText();
        // A key with no value after it meets the end of the dict here and is refused.
        if (xml.hasError() || !xml.readNextStartElement()) throw Unreadable{};
        // When a key occurs twice, the later value replaces the earlier one.
        map.insert(key, readValue(xml));
    }
    // The loop ends the same way at the closing tag and on malformed XML; only this check tells
    // them apart.
    if (xml.hasError()) throw Unreadable{};
    return map;
}

QVariantList readArray(QXmlStreamReader& xml) {
    QVariantList list;
    while (xml.readNextStartElement()) list.append(readValue(xml));
    if (xml.hasError()) throw Unreadable{};
    return list;
}

QString readText(QXmlStreamReader& xml) {
    const QString text = xml.readElementText();
    // readElementText() also raises an error on a child element, so markup inside a text value is
    // refused.
    if (xml.hasError()) throw Unreadable{};
    return text;
}

QVariant readValue(QXmlStreamReader& xml) {
    const auto name = xml.name();
    if (name == QLatin1String("string")) return readText(xml);
    if (name == QLatin1String("dict")) return readDict(xml);
    if (name == QLatin1String("array")) return readArray(xml);
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qint64 value = readText(xml).trimmed().toLongLong(&ok);
        // Empty text, hexadecimal and numbers beyond 64 bits fail; 9223372036854775808 is one too
        // many.
        if (!ok) throw Unreadable{};
        return value;
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double value = readText(xml).trimmed().toDouble(&ok);
        if (!ok) throw Unreadable{};
        return value;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        // Settled before readText() moves the reader on, because name is only a view into the
        // reader's current element.
        const bool value = name == QLatin1String("true");
        if (!readText(xml).isEmpty()) throw Unreadable{};
        return value;
    }
    if (name == QLatin1String("date")) {
        const QDateTime value = QDateTime::fromString(readText(xml).trimmed(), Qt::ISODate);
        if (!value.isValid()) throw Unreadable{};
        return value;
    }
    if (name == QLatin1String("data")) {
        // Skips characters outside the base64 alphabet, such as the line breaks and indentation of
        // wrapped data.
        auto decoded = QByteArray::fromBase64Encoding(readText(xml).toLatin1(), QByteArray::IgnoreBase64DecodingErrors);
        return decoded.decoded;
    }
    throw Unreadable{};
}

}  // namespace

std::optional<QVariantMap> PropertyList::readDictionary(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    try {
        if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
        if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return std::nullopt;
        QVariantMap map = readDict(xml);
        // Nothing may follow the one dictionary.
        if (xml.readNextStartElement() || xml.hasError()) return std::nullopt;
        while (!xml.atEnd()) xml.readNext();
        // Reading on to the end brings out faults after the closing plist tag, such as a second
        // root element.
        if (xml.hasError()) return std::nullopt;
        return map;
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

std::optional<QVariantMap> PropertyList::readDictionaryFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return readDictionary(file.readAll());
}

}  // namespace zorv
