#include "PullRequestInfo.h"

#include "GitHubError.h"
#include "Json.h"
#include "UnicodeText.h"

#include <limits>

namespace zorv {

namespace {

// Any shape gh would not print ends the decode; the caller only ever learns "unexpected answer".
[[noreturn]] void refuse() { throw GitHubError(GitHubError::unexpectedAnswer); }

// A key counts as given only when present and not null.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& requireObject(const Json& value) {
    if (!value.is_object()) refuse();
    return value;
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) refuse();
    return value->get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        // Beyond the 64-bit signed range is no number GitHub would report.
        const auto raw = value->get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) refuse();
        return static_cast<std::int64_t>(raw);
    }
    if (!value->is_number_integer()) refuse();
    return value->get<std::int64_t>();
}

std::optional<bool> optionalBoolean(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) refuse();
    return value->get<bool>();
}

const Json* optionalObject(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value) requireObject(*value);
    return value;
}

const Json* optionalArray(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value && !value->is_array()) refuse();
    return value;
}

// {"login": "..."} inside key; nullopt when the object or its login is missing.
std::optional<std::string> loginOf(const Json& object, const char* key) {
    const Json* account = optionalObject(object, key);
    return account ? optionalString(*account, "login") : std::nullopt;
}

// gh writes an author without a user id in its bot form, "app/" followed by the login. A pull request
// whose author GitHub does not name (a deleted account) therefore arrives as "app/" with nothing after
// it; that is no login, and the policy must see it as the unnamed author it is.
std::string authorLogin(const Json& root) {
    std::string login = loginOf(root, "author").value_or("");
    if (login == "app/") login.clear();
    return login;
}

std::optional<std::int64_t> size(const Json& object, const char* key) {
    const auto value = optionalInteger(object, key);
    if (value && *value < 0) return std::nullopt;
    return value;
}

void count(const Json& entry, PullRequestInfo::Checks& checks) {
    requireObject(entry);
    const std::string status = UnicodeText::uppercasedASCII(optionalString(entry, "status").value_or(""));
    // A conclusion that is present, even empty, wins over the commit-status state.
    std::string result;
    if (auto conclusion = optionalString(entry, "conclusion")) {
        result = UnicodeText::uppercasedASCII(std::move(*conclusion));
        // The state is still type-checked: a malformed entry refuses the whole answer.
        optionalString(entry, "state");
    } else {
        result = UnicodeText::uppercasedASCII(optionalString(entry, "state").value_or(""));
    }
    if (!status.empty() && status != "COMPLETED")
        ++checks.pending;
    else if (result == "SUCCESS" || result == "NEUTRAL" || result == "SKIPPED")
        ++checks.passing;
    else if (result == "PENDING" || result == "EXPECTED" || result.empty())
        ++checks.pending;
    else
        ++checks.failing;
}

PullRequestInfo build(const Json& root) {
    requireObject(root);
    PullRequestInfo info;

    const auto number = optionalInteger(root, "number");
    if (!number) refuse();
    info.number = *number;

    info.title =
        UnicodeText::firstCharacters(optionalString(root, "title").value_or(""), PullRequestInfo::maxTitleCharacters);

    const auto state = optionalString(root, "state");
    if (!state) refuse();
    info.state = UnicodeText::uppercasedASCII(*state);

    info.isDraft = optionalBoolean(root, "isDraft").value_or(false);
    info.author = authorLogin(root);
    info.reviewDecision = UnicodeText::uppercasedASCII(optionalString(root, "reviewDecision").value_or(""));

    if (const Json* requests = optionalArray(root, "reviewRequests")) {
        for (const Json& request : *requests) {
            // Team requests carry no login and are not a person who could approve.
            if (auto login = optionalString(requireObject(request), "login"))
                info.requestedReviewers.push_back(std::move(*login));
        }
    }

    if (const Json* reviews = optionalArray(root, "latestReviews")) {
        for (const Json& entry : *reviews) {
            requireObject(entry);
            PullRequestInfo::Review review;
            review.author = loginOf(entry, "author").value_or("");
            review.state = UnicodeText::uppercasedASCII(optionalString(entry, "state").value_or(""));
            if (const Json* commit = optionalObject(entry, "commit")) {
                auto oid = optionalString(*commit, "oid");
                if (oid && !oid->empty()) review.commit = std::move(*oid);
            }
            info.latestReviews.push_back(std::move(review));
        }
    }

    info.headCommit = optionalString(root, "headRefOid").value_or("");

    if (const Json* rollup = optionalArray(root, "statusCheckRollup"))
        for (const Json& entry : *rollup) count(entry, info.checks);

    info.url = optionalString(root, "url").value_or("");
    info.changedFiles = size(root, "changedFiles");
    info.additions = size(root, "additions");
    info.deletions = size(root, "deletions");
    return info;
}

}  // namespace

std::optional<std::int64_t> PullRequestInfo::changedLines() const {
    if (!additions || !deletions) return std::nullopt;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(*additions, *deletions, &sum))
        return *additions < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

PullRequestInfo PullRequestInfo::decode(std::string_view text) {
    const auto root = JsonText::parse(text);
    if (!root) refuse();
    return build(*root);
}

bool PullRequestInfo::isCommitID(std::string_view text) {
    if (text.size() != 40 && text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace zorv
