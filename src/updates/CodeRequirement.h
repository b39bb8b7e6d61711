#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <QString>

#include "Bundle.h"

namespace zorv {

// The code-signing requirement a genuine release must meet, read from the running bundle's signature.
//
// A signed bundle carries Contents/_CodeSignature/ with
//   CodeResources   the manifest: "<sha256 hex>  <path>" for every file of the bundle outside this folder,
//                   one per line, sorted bytewise by path (the form sha256sum checks)
//   CodeSignature   the Ed25519 signature of CodeResources
//   SignerKey.pem   the signer's public key
// Its designated requirement is one line naming the bundle identifier and that key:
//   identifier "org.zorv.ZORV" and key ed25519 "<base64 of the DER public key>"
// A manifest without signature is an ad-hoc signature, whose requirement is cdhash H"<sha256 of the manifest>".
// No folder means unsigned. packaging/sign-bundle writes this folder and update-zorv.sh checks it.
namespace CodeRequirement {

inline constexpr const char* signatureFolder = "Contents/_CodeSignature";
inline constexpr const char* manifestName = "CodeResources";
inline constexpr const char* signatureName = "CodeSignature";
inline constexpr const char* keyName = "SignerKey.pem";

struct Unavailable : std::exception {
    std::string detail;
    explicit Unavailable(std::string d) : detail(std::move(d)) {}
    const char* what() const noexcept override { return detail.c_str(); }
    friend bool operator==(const Unavailable& a, const Unavailable& b) { return a.detail == b.detail; }
};

// The requirement of the bundle this process runs from (or of `self`), checked by usable().
std::string running();
std::string running(const Bundle& self);

// The requirement trimmed, or Unavailable when it is empty, spans lines or is ad-hoc.
std::string usable(std::string_view requirement);

// Any bundle's designated requirement as rendered, without the checks of usable().
std::string designated(const QString& bundlePath);

}  // namespace CodeRequirement

}  // namespace zorv
