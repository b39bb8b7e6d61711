/*
 * Renders a bundle's signing identity as one line of text, taken from its signature folder and
 * Info.plist. readDesignated() does the reading for both entry points and yields either the text
 * or the Stop at which it gave up, which they turn into an Unavailable message. running() then
 * passes the text through usable(), which refuses ad-hoc requirements; designated() returns them
 * as they are.
 */
#include "CodeRequirement.h"

#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "PropertyList.h"

namespace zorv {

namespace {

const char* const cannotReadSelf = "could not read this app's code signature";
const char* const notSigned = "this ZORV is not signed, so it can't check that an update comes from CI";
const char* const cannotRender = "could not read this app's designated requirement";
const char* const adHoc =
    "this ZORV is signed ad-hoc (a local build), so it can't check that an update comes from CI; install a release "
    "build once by hand";

// Where reading a bundle's designated requirement stopped.
enum class Stop { noBundle, unsigned_, unrenderable };

// An empty file gives an empty array; nullopt means the file could not be opened.
std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

std::string sha256Hex(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, so the byte 0x3A becomes "3a"; the 32 bytes of SHA-256 make 64 digits.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

// The base64 of the DER form of an Ed25519 public key in PEM, or nullopt.
std::optional<std::string> ed25519KeyBase64(const QByteArray& pem) {
    // The BIO reads from pem's own memory without copying it, so pem must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    if (!bio) return std::nullopt;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                            &EVP_PKEY_free);
    // Keys of other types, such as RSA, parse as well but are refused, because the requirement
    // text names ed25519.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
    // A null pointer makes i2d_PUBKEY allocate the buffer, which this function then owns. The
    // QByteArray below copies the bytes before they are freed. An Ed25519 key takes 44 bytes here,
    // so 60 base64 characters.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0) return std::nullopt;
    const QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes.toBase64().toStdString();
}

// A reverse-DNS name that can stand between quotes in the requirement as it is.
std::optional<std::string> bundleIdentifier(const QString& bundlePath) {
    const auto info = PropertyList::readDictionaryFile(Bundle(bundlePath).infoPlistPath());
    if (!info) return std::nullopt;
    const QVariant value = info->value(QStringLiteral("CFBundleIdentifier"));
    // No conversion is made: an identifier stored as an integer, for example, is refused.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9.-]+$"));
    const QString identifier = value.toString();
    if (!pattern.match(identifier).hasMatch()) return std::nullopt;
    return identifier.toStdString();
}

// stop has a meaning only while requirement is empty; the successful returns fill it with noBundle
// as a mere placeholder.
struct Reading {
    std::optional<std::string> requirement;
    Stop stop = Stop::noBundle;
};

Reading readDesignated(const QString& bundlePath) {
    // The checks go from the bundle inwards, so that stop names the first thing found missing.
    if (!QFileInfo(bundlePath).isDir()) return {std::nullopt, Stop::noBundle};
    const QDir folder(QDir(bundlePath).filePath(QString::fromLatin1(CodeRequirement::signatureFolder)));
    const QString manifestPath = folder.filePath(QString::fromLatin1(CodeRequirement::manifestName));
    if (!folder.exists() || !QFileInfo(manifestPath).isFile()) return {std::nullopt, Stop::unsigned_};
    const auto manifest = readAll(manifestPath);
    // This comes before the signed and ad-hoc cases part, so a manifest that cannot be opened
    // stops both, although only the ad-hoc text uses its contents.
    if (!manifest) return {std::nullopt, Stop::unrenderable};
    // The presence of the signature file alone picks the form of the requirement; its contents are
    // not read here.
    if (!QFileInfo::exists(folder.filePath(QString::fromLatin1(CodeRequirement::signatureName))))
        return {"cdhash H\"" + sha256Hex(*manifest) + "\"", Stop::noBundle};
    const auto pem = readAll(folder.filePath(QString::fromLatin1(CodeRequirement::keyName)));
    const auto key = pem ? ed25519KeyBase64(*pem) : std::nullopt;
    const auto identifier = bundleIdentifier(bundlePath);
    // A missing key file, a key of another type and an unfit identifier all end in the same Stop.
    if (!key || !identifier) return {std::nullopt, Stop::unrenderable};
    return {"identifier \"" + *identifier + "\" and key ed25519 \"" + *key + "\"", Stop::noBundle};
}

}  // namespace

std::string CodeRequirement::running() { return running(Bundle::main()); }

std::string CodeRequirement::running(const Bundle& self) {
    const Reading reading = readDesignated(self.path());
    if (reading.requirement) return usable(*reading.requirement);
    switch (reading.stop) {
    case Stop::noBundle:
        throw Unavailable(cannotReadSelf);
    case Stop::unsigned_:
        throw Unavailable(notSigned);
    case Stop::unrenderable:
        // Leaves the switch for the throw below it, so that no path runs off the end of the
        // function.
        break;
    }
    throw Unavailable(cannotRender);
}

std::string CodeRequirement::usable(std::string_view requirement) {
    // Trimming comes first, so a final newline is harmless and leading white space cannot hide the
    // "cdhash " prefix from the test below.
    const std::string trimmed =
        QString::fromUtf8(requirement.data(), qsizetype(requirement.size())).trimmed().toStdString();
    if (trimmed.empty() || trimmed.find('\n') != std::string::npos) throw Unavailable(cannotRender);
    // A hash of one manifest fits only a bundle with that same manifest, so a release with other
    // files could not meet it.
    if (trimmed.starts_with("cdhash ")) throw Unavailable(adHoc);
    return trimmed;
}

std::string CodeRequirement::designated(const QString& bundlePath) {
    const Reading reading = readDesignated(bundlePath);
    if (reading.requirement) return *reading.requirement;
    switch (reading.stop) {
    case Stop::noBundle:
        // cleanPath drops a trailing slash, without which "/opt/ZORV.app/" would give an empty
        // file name instead of "ZORV.app".
        throw Unavailable("could not read the code signature of " +
                          QFileInfo(QDir::cleanPath(bundlePath)).fileName().toStdString());
    case Stop::unsigned_:
        throw Unavailable(notSigned);
    case Stop::unrenderable:
        break;
    }
    throw Unavailable(cannotRender);
}

}  // namespace zorv
