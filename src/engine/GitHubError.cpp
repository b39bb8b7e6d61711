/*
 * Defines the shared error constants and the text each error reports. The texts are static, so a
 * returned reference outlives the error itself.
 */
#include "GitHubError.h"

namespace zorv {

const GitHubError GitHubError::ghMissing{Case::ghMissing};
const GitHubError GitHubError::cannotRun{Case::cannotRun};
const GitHubError GitHubError::notAuthenticated{Case::notAuthenticated};
const GitHubError GitHubError::notFound{Case::notFound};
const GitHubError GitHubError::timedOut{Case::timedOut};
const GitHubError GitHubError::unexpectedAnswer{Case::unexpectedAnswer};
const GitHubError GitHubError::failed{Case::failed};

const std::string& GitHubError::message() const noexcept {
    static const std::string names[] = {"ghMissing",        "cannotRun", "notAuthenticated", "notFound", "timedOut",
                                        "unexpectedAnswer", "failed"};
    // The indexes are tied to the array by hand: a new case needs its name there and its own
    // branch here, or it reports "failed" through the final return.
    switch (value) {
    case Case::ghMissing:
        return names[0];
    case Case::cannotRun:
        return names[1];
    case Case::notAuthenticated:
        return names[2];
    case Case::notFound:
        return names[3];
    case Case::timedOut:
        return names[4];
    case Case::unexpectedAnswer:
        return names[5];
    case Case::failed:
        return names[6];
    }
    return names[6];
}

}  // namespace zorv
