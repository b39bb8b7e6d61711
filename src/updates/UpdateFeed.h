#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "Versions.h"

namespace zorv {

// The client of the update feed: version.json, ZORV.zip.sha256 and ZORV.zip directly under an https base
// address. Every download is bounded while it arrives; nothing is retried or cached.
namespace UpdateFeed {

inline constexpr const char* zipName = "ZORV.zip";
inline constexpr qint64 maxMetaBytes = 65'536;      // version.json and the sha256 file
inline constexpr qint64 maxZipBytes = 262'144'000;  // 250 MiB
inline constexpr std::chrono::seconds requestTimeout{60};

// A refused feed address or answer; `detail` is its whole description.
struct Invalid : std::exception {
    std::string detail;
    explicit Invalid(std::string d) : detail(std::move(d)) {}
    const char* what() const noexcept override { return detail.c_str(); }
    friend bool operator==(const Invalid& a, const Invalid& b) { return a.detail == b.detail; }
};

// The request never got an answer (no connection, time-out, TLS failure).
struct TransportError : std::exception {
    std::string description;
    explicit TransportError(std::string d) : description(std::move(d)) {}
    const char* what() const noexcept override { return description.c_str(); }
};

// A failure of the local disk while keeping the zip.
struct FileError : std::exception {
    std::string description;
    explicit FileError(std::string d) : description(std::move(d)) {}
    const char* what() const noexcept override { return description.c_str(); }
};

struct Download {
    QString zip;         // <temporary folder>/zorv-zip-<UUID>/ZORV.zip; the caller removes its folder
    std::string sha256;  // the 64-character first token of the sha256 file, unchecked
    std::int64_t build;  // the build of the version.json read during this download
};

// The https address the build names, or Invalid.
QUrl validated(const std::optional<std::string>& feed);

// `session` is the manager to load with; without one each fetch gets a fresh manager of its own, which
// keeps nothing between fetches. Either way the byte limits hold while the bytes arrive.
QCoro::Task<ReleaseVersion> latest(QUrl feed, QNetworkAccessManager* session = nullptr);
QCoro::Task<Download> download(QUrl feed, QNetworkAccessManager* session = nullptr);

// The address of one feed file: the feed with `fileName` appended as one more path component.
QUrl fileURL(const QUrl& feed, const QString& fileName);

}  // namespace UpdateFeed

}  // namespace zorv
