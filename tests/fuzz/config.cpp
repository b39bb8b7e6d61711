// ZORVConfig::decode on any bytes: only DecodingError and Invalid escape; whatever it accepts encodes
// without error and decodes to the same record; the checks the settings run on a loaded record never
// throw.

#include <algorithm>

#include "FuzzCheck.h"
#include "ZORVConfig.h"

using namespace zorv;
using zorv::fuzz::bytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZORVConfig config;
    try {
        config = ZORVConfig::decode(bytes(data, size));
    } catch (const ZORVConfig::DecodingError& error) {
        FUZZ_REQUIRE(error.what()[0] != '\0');
        return 0;
    } catch (const ZORVConfig::Invalid& error) {
        FUZZ_REQUIRE(!error.key.empty() && !error.description().empty());
        return 0;
    }

    const std::string text = config.encode();
    FUZZ_REQUIRE(ZORVConfig::decode(text) == config);
    FUZZ_REQUIRE(ZORVConfig::decode(text).encode() == text);

    if (const auto url = config.inviteURL()) {
        FUZZ_REQUIRE(!url->empty() && url->back() != '/');
        FUZZ_REQUIRE(std::all_of(url->begin(), url->end(), [](char c) { return c >= '!' && c <= '~'; }));
    }
    const auto lifetime = config.inviteLifetime().count();
    FUZZ_REQUIRE(lifetime >= 3600.0 && lifetime <= 720.0 * 3600.0);
    const auto problems = config.problems();
    FUZZ_REQUIRE(std::none_of(problems.begin(), problems.end(), [](const std::string& p) { return p.empty(); }));
    FUZZ_REQUIRE(!config.needsRelaunch(config));
    return 0;
}
