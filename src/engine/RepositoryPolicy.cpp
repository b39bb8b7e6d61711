/*
 * Decides whether a pull request's repository is on the allowed list, comparing both sides in
 * lower case.
 */
#include "RepositoryPolicy.h"
#include "UnicodeText.h"

#include <algorithm>

namespace zorv {

namespace {}  // namespace

RepositoryPolicy::RepositoryPolicy(std::vector<std::string> entries) : allowed(std::move(entries)) {
    for (std::string& entry : allowed) entry = UnicodeText::lowercasedASCII(std::move(entry));
}

bool RepositoryPolicy::permits(const PullRequestRef& ref) const {
    if (allowed.empty()) return true;
    const std::string owner = UnicodeText::lowercasedASCII(ref.owner);
    const std::string slug = owner + "/" + UnicodeText::lowercasedASCII(ref.repo);
    // For Octo/Widgets this looks for "octo" and then for "octo/widgets"; either entry is enough.
    return std::find(allowed.begin(), allowed.end(), owner) != allowed.end() ||
           std::find(allowed.begin(), allowed.end(), slug) != allowed.end();
}

}  // namespace zorv
