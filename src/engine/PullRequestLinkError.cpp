/*
 * Picks the requester's sentence for a refused link, with the configured host built into the
 * sentences that name it.
 */
#include "PullRequestLinkError.h"

namespace zorv {

const std::string& PullRequestLinkError::message() const noexcept {
    // These statics are built once, on the first call, and live until the program ends, so the
    // returned reference outlives the error object. The host comes first because later sentences
    // are built from it.
    static const std::string host = ZORV_GITHUB_HOST;
    static const std::string empty = "The link is empty.";
    static const std::string tooLong = "The link is too long.";
    static const std::string illegalCharacter = "The link has a character a pull request link never has.";
    static const std::string notHTTPS = "The link must start with https://" + host + "/.";
    static const std::string notGitHub = "Only " + host + " pull request links are accepted.";
    static const std::string notExactly = "The link must be exactly https://" + host + "/<owner>/<repo>/pull/<number>.";
    static const std::string badOwner = "The owner in the link is not a valid GitHub name.";
    static const std::string badRepo = "The repository in the link is not a valid GitHub repository name.";
    static const std::string badNumber = "The pull request number in the link is not valid.";
    switch (value) {
    case Case::empty:
        return empty;
    case Case::tooLong:
        return tooLong;
    case Case::illegalCharacter:
        return illegalCharacter;
    case Case::notHTTPS:
        return notHTTPS;
    case Case::notGitHub:
        return notGitHub;
    // Both cases mean that the link has the wrong shape, so showing the exact form answers either
    // one.
    case Case::extraParts:
    case Case::notAPullRequest:
        return notExactly;
    case Case::badOwner:
        return badOwner;
    case Case::badRepo:
        return badRepo;
    case Case::badNumber:
        return badNumber;
    }
    // Reached only if value holds none of the listed cases.
    return empty;
}

}  // namespace zorv
