/*
 * Decides whether a pull request's repository is covered by a list whose entries name an owner or
 * an owner/repo pair. The constructor folds the entries to lower case once, so a lookup folds only
 * the request's side.
 */
#include "RepositoryPolicy.h"

#include <algorithm>

namespace zorv {

namespace {

std::string lowercasedASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

RepositoryPolicy::RepositoryPolicy(std::vector<std::string> entries) : allowed(std::move(entries)) {
    for (std::string& entry : allowed) entry = lowercasedASCII(std::move(entry));
}

bool RepositoryPolicy::permits(const PullRequestRef& ref) const {
    // An empty list means no restriction, not a ban on everything.
    if (allowed.empty()) return true;
    const std::string owner = lowercasedASCII(ref.owner);
    const std::string slug = owner + "/" + lowercasedASCII(ref.repo);
    return std::find(allowed.begin(), allowed.end(), owner) != allowed.end() ||
           std::find(allowed.begin(), allowed.end(), slug) != allowed.end();
}

}  // namespace zorv
