// ReleaseVersion::decode, the reader of the update feed's version.json, on any bytes: only
// DecodingError escapes, and whatever it accepts encodes and decodes back to the same release.

#include "FuzzCheck.h"
#include "UnicodeText.h"
#include "Versions.h"

using namespace zorv;
using zorv::fuzz::bytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReleaseVersion release;
    try {
        release = ReleaseVersion::decode(bytes(data, size));
    } catch (const ReleaseVersion::DecodingError& error) {
        FUZZ_REQUIRE(error.what()[0] != '\0');
        return 0;
    }
    const std::string text = release.encode();
    FUZZ_REQUIRE(ReleaseVersion::decode(text) == release);
    FUZZ_REQUIRE(ReleaseVersion::decode(text).encode() == text);

    // The label reaches the owner's window: the build and at most seven whole characters of the commit.
    const std::string label = release.label();
    FUZZ_REQUIRE(label.starts_with("Build " + std::to_string(release.build)));
    FUZZ_REQUIRE(UnicodeText::isValidUTF8(label));
    return 0;
}
