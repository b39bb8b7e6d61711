/*
 * Creates and revokes invites, redeems them for API tokens, finds members by token, looks up the
 * approver's login and removes leftover keychain accounts. Creating and redeeming an invite edit a
 * copy of state_ and hand it to persist, which writes the file before it replaces the memory; the
 * activity note comes last. Redemption also leaves an audit entry, whether it succeeds or fails.
 * The coroutines hold the service through shared_from_this, so a shared_ptr must own it, as create
 * arranges. approverCache_ and deleting_ carry results and running work from one call to the next.
 */
#include "ZORVService.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <QString>

#include "Detach.h"
#include "Secrets.h"
#include "UUID.h"
#include "UnicodeText.h"

namespace zorv {

using namespace std::chrono_literals;
using std::chrono::sys_seconds;

namespace {

// The owner reads members by login; one that must be invited again has only an e-mail address left.
std::string displayName(const Member& member) { return member.githubLogin.empty() ? member.email : member.githubLogin; }

// Sorts its own copy, so the stored order stays as it is. Times are whole seconds and can tie; the
// stable sort keeps tied records in stored order. Records made at seconds 5, 5 and 9 come out as
// third, first, second.
template <typename Record>
std::vector<Record> newestFirst(std::vector<Record> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.createdAt > b.createdAt; });
    return records;
}

}  // namespace

std::string CommentOutcome::code() const {
    switch (value) {
    case Case::posted:
        return "posted";
    case Case::alreadyPosted:
        return "already_posted";
    case Case::failed:
        return "failed";
    }
    // Reached only if value holds none of the listed cases.
    return "failed";
}

// ---------------------------------------------------------------------------------------------------------
// Construction and settings

std::shared_ptr<ZORVService> ZORVService::create(std::shared_ptr<GitHubClient> github,
                                                 std::shared_ptr<SecretStore> secrets,
                                                 std::optional<std::filesystem::path> stateURL, RepositoryPolicy policy,
                                                 SizeLimits limits, std::chrono::duration<double> inviteLifetime,
                                                 std::shared_ptr<ApprovalObserver> observer,
                                                 std::shared_ptr<AuditLog> audit, Clock now) {
    // now_ is called without a check further down, so an empty clock is replaced here.
    if (!now) now = [] { return std::chrono::system_clock::now(); };
    return std::shared_ptr<ZORVService>(new ZORVService(std::move(github), std::move(secrets), std::move(stateURL),
                                                        std::move(policy), limits, inviteLifetime, std::move(observer),
                                                        std::move(audit), std::move(now)));
}

ZORVService::ZORVService(std::shared_ptr<GitHubClient> github, std::shared_ptr<SecretStore> secrets,
                         std::optional<std::filesystem::path> stateURL, RepositoryPolicy policy, SizeLimits limits,
                         std::chrono::duration<double> inviteLifetime, std::shared_ptr<ApprovalObserver> observer,
                         std::shared_ptr<AuditLog> audit, Clock now)
    : github_(std::move(github)),
      secrets_(std::move(secrets)),
      stateURL_(std::move(stateURL)),
      now_(std::move(now)),
      inviteLifetime_(inviteLifetime),
      observer_(std::move(observer)),
      audit_(std::move(audit)),
      policy_(std::move(policy)),
      limits_(limits),
      keychainQueue_(std::make_unique<BlockingQueue>(QStringLiteral(ZORV_BUNDLE_IDENTIFIER ".keychain-deletes"))) {
    // Reads, migrates and writes a migrated state back, ignoring a failure of that one write.
    state_ = StateFile::load(stateURL_, nowSeconds(), githubAccountPrefix);
}

void ZORVService::setPolicy(RepositoryPolicy policy) { policy_ = std::move(policy); }
void ZORVService::setLimits(SizeLimits limits) { limits_ = limits; }
// Affects only invites created from now on: createInvite stores a fixed expiry time in each one.
void ZORVService::setInviteLifetime(std::chrono::duration<double> lifetime) { inviteLifetime_ = lifetime; }

// Rounds down, so 12:00:00.9 becomes 12:00:00.
sys_seconds ZORVService::nowSeconds() const { return std::chrono::floor<std::chrono::seconds>(now_()); }

// Takes the first 12 characters of a random UUID, without dashes and in lower case:
// "3F2A91C4-7B0E-..." gives "3f2a91c47b0e".
std::string ZORVService::newID() {
    std::string id;
    for (const char c : UUID::random().text()) {
        if (c == '-') continue;
        id += UnicodeText::lowercasedASCII(std::string_view(&c, 1));
        if (id.size() == 12) break;
    }
    return id;
}

// ---------------------------------------------------------------------------------------------------------
// Persistence and activity

void ZORVService::write(const StateFile& state, const std::filesystem::path& location) {
    // A false result and a standard exception end the same way, as the one storage error that
    // callers handle.
    bool stored = false;
    try {
        stored = StateFile::write(state, location);
    } catch (const std::exception&) {
    }
    if (!stored) throw ServiceError(ServiceError::Simple::storage);
}

// The file goes first: if write throws, state_ is untouched and the caller's change is gone with
// the copy. Without a stateURL_ the state lives in memory only. The assignment replaces the
// vectors, so iterators and references into state_ must not be used after this call.
void ZORVService::persist(StateFile copy) {
    if (stateURL_) write(copy, *stateURL_);
    state_ = std::move(copy);
}

void ZORVService::record(const AuditEntry& entry) {
    if (audit_) audit_->record(entry);
}

// Rethrows the stored exception only to learn its type: a ServiceError gives its audit code,
// anything else "error". The exception ends here, so a caller that wants to pass it on has to
// throw it again itself.
void ZORVService::recordFailure(AuditEntry& entry, std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const ServiceError& error) {
        entry.outcome = error.auditCode();
    } catch (...) {
        entry.outcome = "error";
    }
    record(entry);
}

void ZORVService::countAttempt(const std::string& key, std::int64_t limit, RateLimiter::Seconds window,
                               RateLimiter::Time now) {
    // Asks before it records, so a refused attempt is not counted. The wait is rounded up and is
    // at least one second: 41.3 becomes 42, and 0.2 becomes 1. Rounding down would invite the
    // caller back too early.
    if (const auto wait = limiter_.retryAfter(key, limit, window, now))
        throw ServiceError::rateLimited(static_cast<int>(std::max(1.0, std::ceil(wait->count()))));
    limiter_.record(key, window, now);
}

void ZORVService::note(ActivityEntry::Kind kind, std::string text) {
    ActivityEntry entry;
    entry.kind = kind;
    entry.date = nowSeconds();
    entry.text = std::move(text);
    activity_.add(std::move(entry));
}

std::vector<ActivityEntry> ZORVService::recentActivity() const { return activity_.entries; }

// ---------------------------------------------------------------------------------------------------------
// Invites and members

CreatedInvite ZORVService::createInvite(const std::string& email, const std::string& githubLogin, bool trusted) {
    const std::string address(UnicodeText::trimWhitespaceAndNewlines(email));
    // Runs on the trimmed text, because the check refuses spaces and would turn down an address
    // pasted with one at its end.
    if (!isPlausibleEmail(address)) throw ServiceError(ServiceError::Simple::invalidEmail);
    std::string_view login = UnicodeText::trimWhitespaceAndNewlines(githubLogin);
    // Drops one "@" only: "@octo" becomes "octo", while "@@octo" goes on to the name check as
    // "@octo".
    if (login.starts_with('@')) login.remove_prefix(1);
    if (!PullRequestLink::isValidOwner(login)) throw ServiceError(ServiceError::Simple::invalidGitHubLogin);

    // The clock is read once, so the creation time, the expiry and the test for pending invites
    // share one moment.
    const auto now = now_();
    const sys_seconds today = std::chrono::floor<std::chrono::seconds>(now);
    const std::string secret = Secrets::generate(Secrets::Kind::invite);

    Invite invite;
    invite.id = newID();
    invite.email = address;
    invite.githubLogin = std::string(login);
    // Only the hash is stored. The secret itself goes back to the caller in the return value and
    // cannot be read from the state later.
    invite.secretHash = Secrets::hash(secret);
    invite.createdAt = today;
    // The lifetime is a double and has to be converted to the clock's own duration before it is
    // added. Rounding comes after the sum: 12:00:00.7 plus 60.5 seconds gives 12:01:01, where
    // rounding the start first would give 12:01:00.
    invite.expiresAt = std::chrono::floor<std::chrono::seconds>(
        now + std::chrono::duration_cast<std::chrono::system_clock::duration>(inviteLifetime_));
    invite.trusted = trusted;

    StateFile copy = state_;
    // A new invite replaces the pending ones for the same address, whatever their letter case.
    // Invites that are no longer pending keep the dates they have.
    for (Invite& earlier : copy.invites) {
        if (UnicodeText::equalsIgnoringASCIICase(earlier.email, address) &&
            earlier.status(today) == Invite::Status::pending)
            earlier.revokedAt = today;
    }
    copy.invites.push_back(invite);
    persist(std::move(copy));

    // Not reached when persist throws, so the activity list does not show an invite that was not
    // saved.
    note(ActivityEntry::Kind::invited,
         "Invited " + address + " as " + std::string(login) + (trusted ? " (trusted)" : ""));
    return {std::move(invite), secret};
}

std::vector<Invite> ZORVService::invites() const { return newestFirst(state_.invites); }
std::vector<Member> ZORVService::members() const { return newestFirst(state_.members); }

// True means that the invite exists, not that this call changed it. One already revoked or
// redeemed is left alone, with no write and no note, so repeating the call does no harm.
bool ZORVService::revokeInvite(const std::string& id) {
    const auto found = std::find_if(state_.invites.begin(), state_.invites.end(),
                                    [&](const Invite& invite) { return invite.id == id; });
    if (found == state_.invites.end()) return false;
    if (found->revokedAt || found->redeemedAt) return true;

    const sys_seconds now = nowSeconds();
    const Invite revoked = persistChange(&StateFile::invites, *found, [&](Invite& invite) { invite.revokedAt = now; });
    note(ActivityEntry::Kind::inviteCancelled, "Revoked the invite for " + revoked.email);
    return true;
}

std::optional<Member> ZORVService::setTrusted(const std::string& memberID, bool trusted) {
    const auto found = std::find_if(state_.members.begin(), state_.members.end(),
                                    [&](const Member& member) { return member.id == memberID; });
    if (found == state_.members.end()) return std::nullopt;
    // Nothing to change, so there is no write and no activity note.
    if (found->trusted == trusted) return *found;

    Member changed = persistChange(&StateFile::members, *found, [&](Member& member) { member.trusted = trusted; });
    const std::string name = displayName(changed);
    note(ActivityEntry::Kind::trustChanged,
         trusted ? "Trusted " + name + ": approved without checks" : name + " is no longer trusted");
    return changed;
}

// False only for an unknown id. A member already revoked keeps the first date and gets no second
// note.
bool ZORVService::revokeMember(const std::string& id) {
    const auto found = std::find_if(state_.members.begin(), state_.members.end(),
                                    [&](const Member& member) { return member.id == id; });
    if (found == state_.members.end()) return false;
    if (found->isActive()) {
        const sys_seconds now = nowSeconds();
        const Member revoked =
            persistChange(&StateFile::members, *found, [&](Member& member) { member.revokedAt = now; });
        note(ActivityEntry::Kind::revoked, "Revoked " + displayName(revoked));
    }
    // Runs for members revoked earlier too, so repeating the call also retries the keychain
    // clean-up. It is detached, so the result here does not wait for it.
    scheduleSecretDeletes();
    return true;
}

// Hashes the token and compares hashes, since the token itself is not stored. The constant-time
// comparison keeps the duration from telling how much of a hash matched. Revoked members are
// skipped, which is what makes their tokens stop working.
std::optional<Member> ZORVService::member(const std::string& apiToken) const {
    const std::string hash = Secrets::hash(apiToken);
    for (const Member& member : state_.members) {
        if (member.isActive() && Secrets::constantTimeEqual(member.tokenHash, hash)) return member;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Redemption

Redeemed ZORVService::redeem(const std::string& secret, const ClientInfo& client) {
    // Made before the work starts, so the entry carries the time of the request and is ready for
    // either outcome. performRedeem does the work and knows nothing of the audit.
    AuditEntry entry(nowSeconds(), "redeem", "", client);
    try {
        Redeemed redeemed = performRedeem(secret, client);
        entry.outcome = "redeemed";
        entry.memberID = redeemed.memberID;
        entry.member = redeemed.githubLogin;
        record(entry);
        return redeemed;
    } catch (...) {
        recordFailure(entry, std::current_exception());
        // Passes the original exception on to the caller once its code is recorded.
        throw;
    }
}

// Finds the invite by the hash of its secret, checks that it can still be used, then stores the
// new member and the used invite together. The plain token exists only in the returned value.
Redeemed ZORVService::performRedeem(const std::string& secret, const ClientInfo& client) {
    const auto now = now_();
    const sys_seconds today = std::chrono::floor<std::chrono::seconds>(now);
    const std::string hash = Secrets::hash(secret);

    const auto found = std::find_if(state_.invites.begin(), state_.invites.end(), [&](const Invite& invite) {
        return Secrets::constantTimeEqual(invite.secretHash, hash);
    });
    if (found == state_.invites.end()) {
        // One limit for every caller: guessing secrets is what it stops, whoever guesses.
        countAttempt("redeem", 10, 900s, now);
        throw ServiceError(ServiceError::Simple::invalidInvite);
    }
    // A copy, because persist replaces the vector that found points into while the invite is still
    // needed for the note.
    const Invite invite = *found;
    // An expired, used or revoked invite, or one without a login, gets the same error as an
    // unknown secret, so the answer does not tell them apart.
    if (invite.status(today) != Invite::Status::pending || !invite.githubLogin || invite.githubLogin->empty())
        throw ServiceError(ServiceError::Simple::invalidInvite);

    const std::string token = Secrets::generate(Secrets::Kind::apiToken);
    Member member;
    member.id = newID();
    member.email = invite.email;
    member.githubLogin = *invite.githubLogin;
    member.tokenHash = Secrets::hash(token);
    member.createdAt = today;
    member.trusted = invite.trusted;

    StateFile copy = state_;
    // Joining again with the same login, in any letter case, revokes the earlier active
    // membership, and its token stops working with it.
    for (Member& earlier : copy.members) {
        if (earlier.isActive() && UnicodeText::equalsIgnoringASCIICase(earlier.githubLogin, member.githubLogin))
            earlier.revokedAt = today;
    }
    copy.members.push_back(member);
    // Searches the copy by id, since found points into state_ and not into the copy.
    for (Invite& stored : copy.invites) {
        if (stored.id != invite.id) continue;
        stored.redeemedAt = today;
        stored.memberID = member.id;
        break;
    }
    // One write covers the new member, the revoked earlier ones and the used invite, so a failure
    // cannot use up the invite without creating the member.
    persist(std::move(copy));

    note(ActivityEntry::Kind::joined,
         member.githubLogin + " joined with the invite for " + invite.email + " from " + client.display());
    return {member.id, member.githubLogin, token};
}

// ---------------------------------------------------------------------------------------------------------
// E-mail check

bool ZORVService::isPlausibleEmail(std::string_view text) {
    if (text.size() > 254) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Refuses the space, control characters and everything beyond ASCII, so the checks below
        // can work byte by byte.
        if (byte < 33 || byte > 126) return false;
    }
    const std::size_t at = text.find('@');
    // Exactly one "@" is allowed; the second search starts just after the first hit.
    if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);

    const auto isAlnum = UnicodeText::isASCIILetterOrDigit;
    const auto isAlpha = UnicodeText::isASCIILetter;

    if (local.empty() || local.size() > 64) return false;
    for (const char c : local) {
        if (!isAlnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
    }
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;

    std::vector<std::string_view> labels;
    std::size_t start = 0;
    // Splits the domain at its dots: "a.b.co" gives "a", "b" and "co". Two dots in a row, or one
    // at either end, give an empty label, which is refused below.
    for (;;) {
        const std::size_t dot = domain.find('.', start);
        labels.push_back(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels.size() < 2) return false;
    for (const std::string_view label : labels) {
        if (label.empty() || label.size() > 63) return false;
        if (!std::all_of(label.begin(), label.end(), [&](char c) { return isAlnum(c) || c == '-'; })) return false;
        // front() and back() need a label that is not empty, which the first check in this loop
        // has made sure of.
        if (label.front() == '-' || label.back() == '-') return false;
    }
    const std::string_view last = labels.back();
    // The last label has to be two or more letters, so a domain ending in ".c" or ".c1" is
    // refused.
    return last.size() >= 2 && std::all_of(last.begin(), last.end(), isAlpha);
}

// ---------------------------------------------------------------------------------------------------------
// Approver

QCoro::Task<std::string> ZORVService::currentApprover() {
    // Held by the coroutine, so the service outlives the wait below even if its other owners let
    // go.
    const auto self = shared_from_this();
    // A cache dated in the future (the clock went back) still counts as fresh.
    if (approverCache_ && now_() - approverCache_->at < 60s) {
        // A copy: co_return of a member would move it out of the cache.
        std::string cached = approverCache_->login;
        co_return cached;
    }

    // From here on the cache is empty or at least 60 seconds old.
    std::string login;
    try {
        // Captures the client and not the service, so the call owns what it uses.
        auto call = [github = github_] { return github->approverLogin(); };
        login = co_await callGitHub<std::string>(std::move(call));
    } catch (const ServiceError& error) {
        // Any failure of gh, not only a sign-out, leaves no approver known, so a clock set back
        // cannot bring an older one back to life.
        if (std::holds_alternative<ServiceError::GitHub>(error.value)) approverCache_.reset();
        throw;
    }
    // Reads the clock again after the wait, so the 60 seconds count from the answer and not from
    // the question.
    approverCache_ = CachedApprover{login, now_()};
    co_return login;
}

// Turns a failed lookup into a status instead of an exception. It starts as Unavailable, and only
// a login or a missing sign-in changes that.
QCoro::Task<ApproverStatus> ZORVService::approver() {
    const auto self = shared_from_this();
    ApproverStatus status{ApproverStatus::Unavailable{}};
    try {
        std::string login = co_await currentApprover();
        status.value = ApproverStatus::SignedIn{std::move(login)};
    } catch (const ServiceError& error) {
        if (error == ServiceError(GitHubError::notAuthenticated)) status.value = ApproverStatus::NotSignedIn{};
    } catch (...) {
        // Busy, another GitHub failure or anything else: the login is just not known right now.
    }
    co_return status;
}

// ---------------------------------------------------------------------------------------------------------
// Keychain clean-up of the accounts an older version kept

QCoro::Task<void> ZORVService::retryPendingSecretDeletes() {
    const auto self = shared_from_this();
    if (deleting_) {
        // Names queued after that pass began wait for the next one.
        const SharedResult<void> end = *deleting_;
        // Waits on a copy of the result, since the running pass empties deleting_ before it
        // announces its end.
        co_await end;
        co_return;
    }
    if (!state_.pendingSecretDeletes || state_.pendingSecretDeletes->empty()) co_return;

    const SharedResult<void> end;
    // Set before the pass starts, because the pass may run at once and clears deleting_ when it
    // ends. Set afterwards, it could stay behind and make later callers wait for a pass that is
    // over. Both names share one result.
    deleting_ = end;
    // The pass is a task of its own, so it ends its work even when this caller stops waiting.
    detach(deletePending(*state_.pendingSecretDeletes));
    co_await end;
}

void ZORVService::scheduleSecretDeletes() { detach(retryPendingSecretDeletes()); }

// Removes the named accounts on the keychain queue, then takes those that are gone off the stored
// list. It catches failures on the way, so that it gets to its last lines and releases the
// waiters.
QCoro::Task<void> ZORVService::deletePending(std::vector<std::string> accounts) {
    const auto self = shared_from_this();
    std::vector<std::string> deleted;
    try {
        // The work owns the store and the names it needs and does not touch state_, which may
        // change while the queue is busy.
        auto work = [store = secrets_, accounts = std::move(accounts)] {
            std::vector<std::string> gone;
            for (const std::string& account : accounts) {
                try {
                    store->remove(account);
                    // Added only after remove has returned without throwing. The try is inside the
                    // loop, so one failing account does not stop the rest.
                    gone.push_back(account);
                } catch (...) {
                    // Stays queued; the warning line tells the owner and the next pass tries again.
                }
            }
            return gone;
        };
        deleted = co_await keychainQueue_->run(std::move(work));
    } catch (...) {
        // Without a result it is not known what was removed, so every name stays on the list for
        // another try.
        deleted.clear();
    }

    try {
        // Read again: the list may have changed while the queue worked.
        std::vector<std::string> rest = state_.pendingSecretDeletes.value_or(std::vector<std::string>{});
        const std::size_t before = rest.size();
        // Removes only what this pass deleted. If it was given "one" and "two", deleted "one", and
        // "three" was queued meanwhile, then "two" and "three" remain.
        std::erase_if(rest, [&](const std::string& name) {
            return std::find(deleted.begin(), deleted.end(), name) != deleted.end();
        });
        if (rest.size() != before) {
            StateFile copy = state_;
            // An empty list is stored as no list at all; retryPendingSecretDeletes treats both as
            // nothing to do.
            copy.pendingSecretDeletes = rest.empty() ? std::nullopt : std::optional(rest);
            try {
                persist(std::move(copy));
            } catch (const ServiceError&) {
                // Memory and file keep the names; deleting them again next time succeeds at once.
            }
        }
        if (!rest.empty()) {
            note(ActivityEntry::Kind::keychainWarning,
                 std::to_string(rest.size()) +
                     " GitHub token(s) from an older ZORV are still in the keychain; ZORV will retry.");
        }
    } catch (...) {
        // The pass never fails; whatever went wrong here, the waiters below still hear that it ended.
    }

    // The result is taken out and deleting_ cleared before the waiters are told. A waiter that
    // resumes at once and asks for another pass then starts a new one instead of joining this one.
    // The reset is needed because a moved-from optional still counts as holding a value.
    std::optional<SharedResult<void>> pass = std::move(deleting_);
    deleting_.reset();
    if (pass) pass->set();
}

}  // namespace zorv
