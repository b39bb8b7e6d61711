#pragma once

// The approval engine: what members submit is checked, decided on and carried out through gh.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>

#include "ActivityEntry.h"
#include "ApprovalPolicy.h"
#include "AuditLog.h"
#include "BlockingQueue.h"
#include "ClientInfo.h"
#include "GitHubClient.h"
#include "PullRequestInfo.h"
#include "PullRequestLink.h"
#include "RateLimiter.h"
#include "RepositoryPolicy.h"
#include "SecretStore.h"
#include "SharedResult.h"
#include "ServiceError.h"
#include "SizeLimits.h"
#include "StateFile.h"

namespace zorv {

// A new invite with its secret. The secret is never stored; it exists only here.
struct CreatedInvite {
    Invite invite;
    std::string secret;
    bool operator==(const CreatedInvite&) const = default;
};

// A redeemed invite: the new member and their API token, shown once.
struct Redeemed {
    std::string memberID;
    std::string githubLogin;
    std::string apiToken;
    bool operator==(const Redeemed&) const = default;
};

// Who approves: the login gh is signed in with, not signed in, or unknown for now.
struct ApproverStatus {
    struct SignedIn {
        std::string login;
        bool operator==(const SignedIn&) const = default;
    };
    struct NotSignedIn {
        bool operator==(const NotSignedIn&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    std::variant<SignedIn, NotSignedIn, Unavailable> value;
    bool operator==(const ApproverStatus&) const = default;
};

// What happened to the refusal comment of one submission.
struct CommentOutcome {
    enum class Case { posted, alreadyPosted, failed };
    Case value = Case::failed;
    std::optional<std::string> url;  // only for posted and alreadyPosted, when GitHub gave one

    static CommentOutcome posted(std::optional<std::string> url) { return {Case::posted, std::move(url)}; }
    static CommentOutcome alreadyPosted(std::optional<std::string> url) {
        return {Case::alreadyPosted, std::move(url)};
    }
    static CommentOutcome failed() { return {Case::failed, std::nullopt}; }

    // "posted", "already_posted", "failed"
    std::string code() const;
    bool operator==(const CommentOutcome&) const = default;
};

// The answer to one submitted pull-request link.
struct PullRequestOutcome {
    PullRequestRef ref;
    PullRequestInfo info;
    ApprovalDecision decision;
    std::string cheer;
    std::optional<CommentOutcome> comment;
    bool trusted = false;
    bool operator==(const PullRequestOutcome&) const = default;
};

// What the observer hears of one approval.
struct ApprovalEvent {
    std::string requester;
    std::string approver;
    PullRequestRef ref;
    std::string title;
    std::string cheer;
    std::vector<Bypass> bypassed;
    bool operator==(const ApprovalEvent&) const = default;
};

// Told about every approval; the submission waits for it before it answers. Never fails.
class ApprovalObserver {
public:
    virtual ~ApprovalObserver() = default;
    virtual QCoro::Task<void> approved(ApprovalEvent event) = 0;
};

// The one owner of the server's mutable state. It lives on the main thread and is used only from there;
// each operation that suspends (approver, submit, the keychain clean-up) lets the others run at its
// co_await points, so whatever such an operation read before a suspension is checked again after it.
// Every change is made on a copy, written to state.json, and only then kept.
//
// Hold it in a std::shared_ptr: coroutines keep it alive while they run.
class ZORVService : public std::enable_shared_from_this<ZORVService> {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::string_view githubAccountPrefix = "github:";

    // Reads and migrates state.json at `stateURL` (absent: the state lives in memory only and is never
    // written). Throws StateFileError when the file cannot be read or decoded.
    static std::shared_ptr<ZORVService> create(std::shared_ptr<GitHubClient> github,
                                               std::shared_ptr<SecretStore> secrets,
                                               std::optional<std::filesystem::path> stateURL, RepositoryPolicy policy,
                                               SizeLimits limits, std::chrono::duration<double> inviteLifetime,
                                               std::shared_ptr<ApprovalObserver> observer = nullptr,
                                               std::shared_ptr<AuditLog> audit = nullptr, Clock now = {});

    ZORVService(const ZORVService&) = delete;
    ZORVService& operator=(const ZORVService&) = delete;

    // Settings that take effect at once, also for submissions already running.
    void setPolicy(RepositoryPolicy policy);
    void setLimits(SizeLimits limits);
    void setInviteLifetime(std::chrono::duration<double> lifetime);

    // Throws ServiceError: invalidEmail, invalidGitHubLogin, storage.
    CreatedInvite createInvite(const std::string& email, const std::string& githubLogin, bool trusted);
    // Newest first; equal creation times keep their stored order.
    std::vector<Invite> invites() const;
    std::vector<Member> members() const;
    // Newest first, at most 50.
    std::vector<ActivityEntry> recentActivity() const;

    // False when no invite has that id. Throws ServiceError storage.
    bool revokeInvite(const std::string& id);
    // Absent when no member has that id. Throws ServiceError storage.
    std::optional<Member> setTrusted(const std::string& memberID, bool trusted);
    // False when no member has that id. Throws ServiceError storage.
    bool revokeMember(const std::string& id);

    // Deletes the keychain items an older version left; joins a pass that is already running. Never fails.
    QCoro::Task<void> retryPendingSecretDeletes();

    // Never fails.
    QCoro::Task<ApproverStatus> approver();

    // Throws ServiceError: invalidInvite, rateLimited, storage. Records one audit entry.
    Redeemed redeem(const std::string& secret, const ClientInfo& client);
    // The active member the token belongs to.
    std::optional<Member> member(const std::string& apiToken) const;

    // Throws ServiceError (or, rarely, another failure passed through). Records one audit entry.
    QCoro::Task<PullRequestOutcome> submit(std::string apiToken, std::string link, ClientInfo client);

    static bool isPlausibleEmail(std::string_view text);

    // For tests and the app's views: the state as stored.
    const StateFile& state() const { return state_; }
    const RepositoryPolicy& policy() const { return policy_; }
    const SizeLimits& limits() const { return limits_; }
    std::chrono::duration<double> inviteLifetime() const { return inviteLifetime_; }

private:
    ZORVService(std::shared_ptr<GitHubClient> github, std::shared_ptr<SecretStore> secrets,
                std::optional<std::filesystem::path> stateURL, RepositoryPolicy policy, SizeLimits limits,
                std::chrono::duration<double> inviteLifetime, std::shared_ptr<ApprovalObserver> observer,
                std::shared_ptr<AuditLog> audit, Clock now);

    std::chrono::sys_seconds nowSeconds() const;
    static std::string newID();

    // Writes the changed copy (when there is a file) and only then keeps it. Throws ServiceError storage.
    void persist(StateFile copy);
    // Changes one stored member or invite on a copy of the state, persists the copy, and returns the
    // record as changed. Throws ServiceError storage.
    template <typename Record, typename Change>
    Record persistChange(std::vector<Record> StateFile::*records, const Record& record, Change change);
    static void write(const StateFile& state, const std::filesystem::path& location);
    void note(ActivityEntry::Kind kind, std::string text);
    // The entry with the outcome of the failure being handled (an error's own code, else "error"),
    // recorded when there is an audit log.
    void recordFailure(AuditEntry& entry, std::exception_ptr failure);
    void record(const AuditEntry& entry);
    // Counts one attempt under `key`, unless `limit` attempts within `window` already stand: then
    // throws ServiceError rateLimited with the wait in whole seconds, at least 1.
    void countAttempt(const std::string& key, std::int64_t limit, RateLimiter::Seconds window, RateLimiter::Time now);

    // One GitHub call inside the limit of calls in flight: `busy` at once when 6 are running. The count
    // drops again as soon as the call ends, before its caller goes on.
    template <typename T, typename Start>
    QCoro::Task<T> inGitHubSlot(Start start);
    // A GitHub call in a slot whose GitHubError becomes a ServiceError; notAuthenticated (gh signed out)
    // also forgets the approver, so the next call asks gh again.
    template <typename T, typename Start>
    QCoro::Task<T> callGitHub(Start start);

    QCoro::Task<std::string> currentApprover();

    void scheduleSecretDeletes();
    QCoro::Task<void> deletePending(std::vector<std::string> accounts);

    Redeemed performRedeem(const std::string& secret, const ClientInfo& client);

    // A submission's road, step by step; each step notes what it learns in the audit entry.
    QCoro::Task<PullRequestOutcome> performSubmit(std::string apiToken, std::string link, ClientInfo client,
                                                  AuditEntry& entry);
    // Who is asking: the active member the token belongs to, unless they must be invited again.
    Member requesterOf(const std::string& apiToken, AuditEntry& entry) const;
    // The link, counted against the member's limit, read, and in an allowed repository.
    PullRequestRef admittedLink(const Member& requester, const std::string& link, AuditEntry& entry);
    struct Decided {
        ApprovalDecision decision;
        bool trusted = false;
    };
    // Checks again what the read of GitHub depended on, and decides.
    Decided decideAfterRead(const PullRequestRef& ref, const PullRequestInfo& info, const std::string& apiToken,
                            const std::string& login, const std::string& approverLogin, AuditEntry& entry);
    // A pull request left as it is: its refusal commented on, the activity noted.
    QCoro::Task<PullRequestOutcome> leaveUnchanged(PullRequestRef ref, PullRequestInfo info, Decided decided,
                                                   std::string cheer, std::string login, std::string approverLogin,
                                                   std::string apiToken, std::string address, AuditEntry& entry);
    // The approval on the head commit GitHub reported, noted and told to the observer.
    QCoro::Task<PullRequestOutcome> approveAndTell(PullRequestRef ref, PullRequestInfo info, Decided decided,
                                                   std::string cheer, std::string login, std::string approverLogin,
                                                   std::string apiToken, std::string address);
    QCoro::Task<std::optional<CommentOutcome>> commentOnRefusal(PullRequestRef ref, std::string head,
                                                                std::vector<Refusal> refusals, std::string approver,
                                                                std::string apiToken);

    std::shared_ptr<GitHubClient> github_;
    std::shared_ptr<SecretStore> secrets_;
    std::optional<std::filesystem::path> stateURL_;
    Clock now_;
    std::chrono::duration<double> inviteLifetime_;
    std::shared_ptr<ApprovalObserver> observer_;
    std::shared_ptr<AuditLog> audit_;
    RepositoryPolicy policy_;
    SizeLimits limits_;
    StateFile state_;
    RateLimiter limiter_;
    int gitHubInFlight_ = 0;
    std::set<std::string> submitting_;
    ActivityList activity_;
    struct CachedApprover {
        std::string login;
        std::chrono::system_clock::time_point at;
    };
    std::optional<CachedApprover> approverCache_;
    std::unique_ptr<BlockingQueue> keychainQueue_;
    // The end of the keychain clean-up pass now running, which every caller that joins it awaits.
    std::optional<SharedResult<void>> deleting_;
};

template <typename T, typename Start>
QCoro::Task<T> ZORVService::inGitHubSlot(Start start) {
    if (gitHubInFlight_ > 5) throw ServiceError(ServiceError::Simple::busy);
    ++gitHubInFlight_;
    struct Release {
        int& count;
        ~Release() { --count; }
    } release{gitHubInFlight_};
    if constexpr (std::is_void_v<T>) {
        co_await start();
    } else {
        co_return co_await start();
    }
}

template <typename T, typename Start>
QCoro::Task<T> ZORVService::callGitHub(Start start) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await inGitHubSlot<void>(std::move(start));
        } else {
            co_return co_await inGitHubSlot<T>(std::move(start));
        }
    } catch (const GitHubError& error) {
        if (error == GitHubError::notAuthenticated) approverCache_.reset();
        throw ServiceError(error);
    }
}

template <typename Record, typename Change>
Record ZORVService::persistChange(std::vector<Record> StateFile::*records, const Record& record, Change change) {
    const std::size_t index = static_cast<std::size_t>(&record - (state_.*records).data());
    StateFile copy = state_;
    Record& stored = (copy.*records)[index];
    change(stored);
    Record changed = stored;
    persist(std::move(copy));
    return changed;
}

}  // namespace zorv
