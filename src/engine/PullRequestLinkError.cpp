#include "PullRequestLinkError.h"

namespace zorv {

std::string PullRequestLinkError::message() const {
    const std::string host = ZORV_GITHUB_HOST;
    switch (value) {
    case Case::empty:
        return "The link is empty.";
    case Case::tooLong:
        return "The link is too long.";
    case Case::illegalCharacter:
        return "The link has a character a pull request link never has.";
    case Case::notHTTPS:
        return "The link must start with https://" + host + "/.";
    case Case::notGitHub:
        return "Only " + host + " pull request links are accepted.";
    case Case::extraParts:
    case Case::notAPullRequest:
        return "The link must be exactly https://" + host + "/<owner>/<repo>/pull/<number>.";
    case Case::badOwner:
        return "The owner in the link is not a valid GitHub name.";
    case Case::badRepo:
        return "The repository in the link is not a valid GitHub repository name.";
    case Case::badNumber:
        return "The pull request number in the link is not valid.";
    }
    return "The link is empty.";
}

}  // namespace zorv
