/*
 * Turns the text of a link into an owner, a repository and a number, or throws at the first rule
 * it breaks. The checks run from the outside in: length and bytes, scheme, host, path shape, then
 * the three names. Later steps lean on earlier ones, so the order decides both which error is
 * thrown and whether the indexing further down is valid.
 */
#include "PullRequestLink.h"

#include <vector>

#include "UnicodeText.h"

namespace zorv {

namespace {

bool containsAny(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

std::string PullRequestRef::slug() const { return owner + "/" + repo; }

std::string PullRequestRef::canonicalURL() const {
    return std::string("https://") + ZORV_GITHUB_HOST + "/" + owner + "/" + repo + "/pull/" + std::to_string(number);
}

PullRequestRef PullRequestLink::parse(std::string_view input) {
    using Error = PullRequestLinkError::Case;

    const std::string_view link = UnicodeText::trimWhitespaceAndNewlines(input);
    if (link.empty()) throw PullRequestLinkError(Error::empty);
    if (link.size() > maxLength) throw PullRequestLinkError(Error::tooLong);
    for (char ch : link) {
        const auto c = static_cast<unsigned char>(ch);
        // Leaves only printable ASCII without the space. "%2F" is refused here, so no encoded
        // slash reaches the split below.
        if (c <= 0x20 || c >= 0x7F || c == '\\' || c == '%') throw PullRequestLinkError(Error::illegalCharacter);
    }

    const std::size_t separator = link.find("://");
    if (separator == std::string_view::npos ||
        !UnicodeText::equalsIgnoringASCIICase(link.substr(0, separator), "https")) {
        throw PullRequestLinkError(Error::notHTTPS);
    }

    const std::string_view rest = link.substr(separator + 3);
    const std::size_t firstSlash = rest.find('/');
    if (rest.empty() || firstSlash == std::string_view::npos) throw PullRequestLinkError(Error::notAPullRequest);

    const std::string_view authority = rest.substr(0, firstSlash);
    // Catches a user name, a port, or a query or fragment before the first slash. It comes before
    // the host test, so "user@<host>" is reported as extra parts, not as a foreign host.
    if (containsAny(authority, "@:?#")) throw PullRequestLinkError(Error::extraParts);
    if (!UnicodeText::equalsIgnoringASCIICase(authority, ZORV_GITHUB_HOST))
        throw PullRequestLinkError(Error::notGitHub);

    const std::string_view path = rest.substr(firstSlash);
    if (containsAny(path, "?#;")) throw PullRequestLinkError(Error::extraParts);

    std::vector<std::string_view> pieces;
    for (std::size_t start = 1;;) {  // past the leading "/", whose empty piece is dropped
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(path.substr(start));
            break;
        }
        pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    // "/octo/widgets/pull/42/" splits into five pieces, the last one empty; dropping it leaves
    // four. A second trailing slash would leave five, which the next line refuses. The loop pushes
    // at least one piece, so back() is valid.
    if (pieces.back().empty()) pieces.pop_back();
    if (pieces.size() != 4 || pieces[2] != "pull") throw PullRequestLinkError(Error::notAPullRequest);

    if (!isValidOwner(pieces[0])) throw PullRequestLinkError(Error::badOwner);
    if (!isValidRepo(pieces[1])) throw PullRequestLinkError(Error::badRepo);
    // Has to come before std::stoll, which throws a standard exception of its own for text that is
    // no number or does not fit.
    if (!isValidNumber(pieces[3])) throw PullRequestLinkError(Error::badNumber);

    return PullRequestRef{std::string(pieces[0]), std::string(pieces[1]), std::stoll(std::string(pieces[3]))};
}

}  // namespace zorv
