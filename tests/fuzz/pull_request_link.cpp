// PullRequestLink::parse on any bytes: only PullRequestLinkError escapes, and an accepted link is the
// canonical address of the pull request it names, up to letter case, surrounding white space and one
// trailing "/", so nothing in it is dropped or read another way.

#include <string>

#include "FuzzCheck.h"
#include "PullRequestLink.h"
#include "UnicodeText.h"

using namespace zorv;
using zorv::fuzz::bytes;

namespace {

std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = bytes(data, size);
    PullRequestRef ref;
    try {
        ref = PullRequestLink::parse(text);
    } catch (const PullRequestLinkError& error) {
        FUZZ_REQUIRE(!error.message().empty());
        return 0;
    }

    FUZZ_REQUIRE(PullRequestLink::isValidOwner(ref.owner));
    FUZZ_REQUIRE(PullRequestLink::isValidRepo(ref.repo));
    FUZZ_REQUIRE(ref.number >= 1 && ref.number <= 999'999'999);
    FUZZ_REQUIRE(PullRequestLink::isValidNumber(std::to_string(ref.number)));

    const std::string canonical = ref.canonicalURL();
    FUZZ_REQUIRE(PullRequestLink::parse(canonical) == ref);

    std::string_view link = UnicodeText::trimWhitespaceAndNewlines(text);
    FUZZ_REQUIRE(link.size() <= PullRequestLink::maxLength);
    if (link.ends_with('/')) link.remove_suffix(1);
    FUZZ_REQUIRE(lowercasedASCII(link) == lowercasedASCII(canonical));
    return 0;
}
