#include "GitHubError.h"

namespace zorv {

const GitHubError GitHubError::ghMissing{Case::ghMissing};
const GitHubError GitHubError::cannotRun{Case::cannotRun};
const GitHubError GitHubError::notAuthenticated{Case::notAuthenticated};
const GitHubError GitHubError::notFound{Case::notFound};
const GitHubError GitHubError::timedOut{Case::timedOut};
const GitHubError GitHubError::unexpectedAnswer{Case::unexpectedAnswer};
const GitHubError GitHubError::failed{Case::failed};

std::string_view GitHubError::name() const noexcept {
    switch (value) {
    case Case::ghMissing:
        return "ghMissing";
    case Case::cannotRun:
        return "cannotRun";
    case Case::notAuthenticated:
        return "notAuthenticated";
    case Case::notFound:
        return "notFound";
    case Case::timedOut:
        return "timedOut";
    case Case::unexpectedAnswer:
        return "unexpectedAnswer";
    case Case::failed:
        return "failed";
    }
    return "failed";
}

const char* GitHubError::what() const noexcept { return name().data(); }

}  // namespace zorv
