/*
 * Checks the owner, repository and number texts of a link by length and ASCII characters, without
 * state or side effects.
 */
#include "PullRequestLinkNames.h"

#include "UnicodeText.h"

namespace zorv {

bool PullRequestLink::isValidOwner(std::string_view text) {
    if (text.empty() || text.size() > 39 || text.front() == '-') return false;
    for (char c : text) {
        if (!UnicodeText::isASCIILetterOrDigit(c) && c != '-') return false;
    }
    return true;
}

bool PullRequestLink::isValidRepo(std::string_view text) {
    // Just the whole names "." and ".." are refused for their dots; ".github" passes.
    if (text.empty() || text.size() > 100 || text == "." || text == ".." || text.front() == '-') return false;
    for (char c : text) {
        if (!UnicodeText::isASCIILetterOrDigit(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool PullRequestLink::isValidNumber(std::string_view text) {
    // Nine digits end at 999999999, which fits a 32-bit int. The zero rule also refuses "0"
    // itself.
    if (text.empty() || text.size() > 9 || text.front() == '0') return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace zorv
