/*
 * Drives ZORVService through its public calls and compares what comes back with the traces left
 * behind: the state in memory, the state file, the activity lines and the audit entries. The tests
 * set up a starting state through invites and redemptions or by writing a state file before the
 * service is constructed, then move the clock by hand to reach expiry, rate limits and cache age.
 * GitHub answers and keychain removals are scripted through the github and store objects, so a
 * test decides when a suspended call may go on. Calls that return a task have to be settled before
 * their effects are checked, and fixture helpers make saves fail on demand.
 */
#include "ZORVService.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "Secrets.h"
#include "ServiceTestSupport.h"

using namespace zorv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The error expected from a change that could not be saved, shared by the tests that provoke write
// failures.
const ServiceError storage{ServiceError::Simple::storage};

// Turns a thrown ServiceError into a value that can be compared, and gives nullopt when the call
// succeeds. Other exception types pass through and fail the test, so a wrong kind of error cannot
// look like a refusal. Whatever the call returns is dropped.
template <typename Call>
std::optional<ServiceError> serviceErrorOf(Call call) {
    try {
        call();
    } catch (const ServiceError& error) {
        return error;
    }
    return std::nullopt;
}

// A state of the older format: one member whose keychain item has to go, and a pending invite without login.
StateFile versionOne(std::chrono::sys_seconds at) {
    StateFile state;
    // The version number is what marks the file for migration. The member id below matters too,
    // because the migration derives the keychain name github:0123456789ab from it.
    state.version = 1;
    Member member;
    member.id = "0123456789ab";
    member.email = "old@example.com";
    member.githubLogin = "oldie";
    member.tokenHash = Secrets::hash("zorv_tok_old");
    member.createdAt = at - 24h;
    state.members.push_back(member);
    Invite invite;
    invite.id = "ba9876543210";
    invite.email = "late@example.com";
    invite.secretHash = Secrets::hash("zorv_inv_old");
    invite.createdAt = at - 1h;
    // The expiry lies a day ahead so that the invite is still pending when the file is read. A
    // revocation date found afterwards must then come from the migration and not from expiry.
    invite.expiresAt = at + 24h;
    state.invites.push_back(invite);
    return state;
}

}  // namespace

// Extends the shared fixture with quick routes to a starting state and with a switch for write
// failures. The tests get a service from make, with a path when the file matters and with nullopt
// when memory is enough.
class ZORVServiceTest : public ServiceFixture {
protected:
    // A member made the way the owner makes one: an invite and its redemption.
    Redeemed join(const std::shared_ptr<ZORVService>& service, const std::string& login, bool trusted = false) {
        const CreatedInvite created = service->createInvite(login + "@example.com", login, trusted);
        return service->redeem(created.secret, client);
    }

    // The stored pending deletes are written into a file of version 2 that the service then reads.
    std::shared_ptr<ZORVService> serviceWithPendingDeletes(std::vector<std::string> names) {
        // The file has to be complete before make runs, since the service reads it during
        // construction. Names placed there later would not reach its state.
        StateFile state;
        state.pendingSecretDeletes = std::move(names);
        writeFile(stateFile(), state.encode());
        return make(stateFile());
    }

    // Puts a directory at the temporary path beside the state file, which makes a save fail while
    // the state file itself stays readable. The entry inside keeps the directory from being empty,
    // so a plain remove cannot clear it away. Unlike withdrawn permissions, this also stops a
    // process running as root.
    void blockWrites() { fs::create_directories(stateFile().string() + ".tmp/in-the-way"); }
    // Removes the directory with its content, so the next save can succeed on the same service
    // object.
    void unblockWrites() { fs::remove_all(stateFile().string() + ".tmp"); }
};

// ---------------------------------------------------------------------------------------------------------
// Construction and persistence

TEST_F(ZORVServiceTest, WithoutALocationNothingIsEverWritten) {
    // The working directory is moved into the empty test folder so that a file written under a
    // relative path would show up there. It is process-wide state, which is why the old path is
    // kept and put back at the end.
    const fs::path before = fs::current_path();
    fs::current_path(folder.path().toStdString());
    {
        auto service = make(std::nullopt);
        const Redeemed member = join(service, "octocat");
        service->setTrusted(member.memberID, true);
        service->revokeMember(member.memberID);
        // Revoking a member keeps the record and sets a date on it, so the list still has one
        // entry.
        EXPECT_EQ(service->members().size(), 1u);
        // Four lines: the invite, the redemption, the trust change and the revocation.
        EXPECT_EQ(service->recentActivity().size(), 4u);
        settle(service->retryPendingSecretDeletes());
    }
    // Checked after the inner scope has released the service, so a write made while it shuts down
    // would be noticed as well.
    EXPECT_TRUE(fs::is_empty(folder.path().toStdString()));
    fs::current_path(before);
}

TEST_F(ZORVServiceTest, StartsEmptyWithoutAFileAndEveryChangeReachesTheFile) {
    auto service = make(stateFile());
    // Construction alone creates no file. The first change does, and from then on the file is
    // compared with the memory after each step.
    EXPECT_EQ(service->state(), StateFile{});
    EXPECT_FALSE(fs::exists(stateFile()));

    const CreatedInvite created = service->createInvite("ann@example.com", "ann", false);
    EXPECT_EQ(StateFile::read(stateFile()), service->state());
    service->redeem(created.secret, client);
    EXPECT_EQ(StateFile::read(stateFile()), service->state());
    EXPECT_EQ(service->state().members.size(), 1u);
}

TEST_F(ZORVServiceTest, AFailedWriteLeavesMemoryFileAndActivityAsTheyWere) {
    auto service = make(stateFile());
    const CreatedInvite first = service->createInvite("ann@example.com", "ann", false);
    const Redeemed member = join(service, "bob");
    const CreatedInvite pending = service->createInvite("cat@example.com", "cat", false);
    // Counted before the failures because join has already left one redeem entry in the audit log.
    const std::size_t redeemsBefore = entriesOf("redeem").size();
    // Blocking starts only now, since the invites and the member above need successful saves.
    blockWrites();

    const StateFile state = service->state();
    const std::string bytes = readFile(stateFile());
    const std::vector<ActivityEntry> activity = service->recentActivity();
    // The closures hold references to the locals above and run later, one at a time in the loop.
    // The replacing case writes the address as CAT to reach the pending invite for cat, which must
    // not end up cancelled when the replacement cannot be stored.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"createInvite", [&] { service->createInvite("dan@example.com", "dan", true); }},
        {"createInvite replacing a pending one", [&] { service->createInvite("CAT@example.com", "cat", false); }},
        {"revokeInvite", [&] { service->revokeInvite(pending.invite.id); }},
        {"setTrusted", [&] { service->setTrusted(member.memberID, true); }},
        {"revokeMember", [&] { service->revokeMember(member.memberID); }},
        {"redeem", [&] { service->redeem(pending.secret, client); }},
    };
    // The snapshots are taken once and reused for all six changes, so a change that leaks into
    // memory also breaks the checks of those after it. This is what proves that a new state is
    // adopted only after it has been saved.
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(serviceErrorOf(change), storage);
        EXPECT_EQ(service->state(), state);
        EXPECT_EQ(readFile(stateFile()), bytes);
        EXPECT_EQ(service->recentActivity(), activity);
    }
    // The failed revokeMember above must not have locked the member out.
    EXPECT_TRUE(service->member(member.apiToken).has_value());
    const std::vector<AuditEntry> redeems = entriesOf("redeem");
    // The audit log differs from the activity list here: a redemption that fails on storage still
    // leaves one audit entry, while no activity line appears. The other five changes add no redeem
    // entry.
    ASSERT_EQ(redeems.size(), redeemsBefore + 1);
    EXPECT_EQ(redeems.back(), AuditEntry(seconds(), "redeem", "storage", client));

    // The invite whose redemption could not be stored is still redeemable.
    unblockWrites();
    EXPECT_NO_THROW(service->redeem(pending.secret, client));
    // The secret works once. This second attempt shows that the redemption just before it was
    // really stored.
    EXPECT_THROW(service->redeem(pending.secret, client), ServiceError);
    EXPECT_NO_THROW(service->redeem(first.secret, client));
}

TEST_F(ZORVServiceTest, AFolderThatCannotBeMadeFailsEveryChangeWithStorage) {
    // A regular file where the folder should be: a real failure also for a process running as root.
    writeFile(stateFile().parent_path(), "not a folder");
    // Construction succeeds although the folder cannot exist. The problem surfaces with the first
    // change that has to be saved.
    auto service = make(stateFile());
    EXPECT_EQ(serviceErrorOf([&] { service->createInvite("ann@example.com", "ann", false); }), storage);
    EXPECT_TRUE(service->invites().empty());
    EXPECT_TRUE(service->recentActivity().empty());
}

TEST_F(ZORVServiceTest, AnOlderFileIsMigratedAndWrittenBack) {
    writeFile(stateFile(), versionOne(seconds()).encode());
    auto service = make(stateFile());

    // The migration has happened by the time make returns, with no further call needed. It
    // schedules the member's old keychain item for deletion, marks the member as needing a new
    // invite, and revokes the pending invite, which has no login to redeem it for.
    EXPECT_EQ(service->state().version, 2);
    EXPECT_EQ(service->state().pendingSecretDeletes, std::vector<std::string>{"github:0123456789ab"});
    EXPECT_TRUE(service->state().members[0].needsReinvite());
    EXPECT_EQ(service->state().invites[0].revokedAt, seconds());
    // The migrated state is on disk already, although no change was made through the service.
    EXPECT_EQ(StateFile::read(stateFile()), service->state());
}

TEST_F(ZORVServiceTest, AMigrationWhoseWriteBackFailsStillStartsWithTheMigratedState) {
    const std::string old = versionOne(seconds()).encode();
    writeFile(stateFile(), old);
    blockWrites();
    auto service = make(stateFile());
    // A failed write-back is not fatal: the service runs on the migrated state in memory while the
    // file keeps its version 1 bytes. A later start from that file would find the old version and
    // migrate it again.
    EXPECT_EQ(service->state().version, 2);
    EXPECT_TRUE(service->state().pendingSecretDeletes.has_value());
    EXPECT_EQ(readFile(stateFile()), old);
}

TEST_F(ZORVServiceTest, AnUnreadableFileEndsTheConstruction) {
    writeFile(stateFile(), "{ not json");
    try {
        make(stateFile());
        // Reached only if make returns instead of throwing.
        FAIL() << "constructed from a broken file";
    } catch (const StateFileError& error) {
        EXPECT_EQ(error.value, StateFileError::Case::notJSON);
    }
    // The broken file keeps its content, so a failed start destroys nothing that might still be
    // recovered by hand.
    EXPECT_EQ(readFile(stateFile()), "{ not json");
}

TEST_F(ZORVServiceTest, SettersTakeEffectWithoutWriting) {
    auto service = make(stateFile());
    service->setPolicy(RepositoryPolicy({"Octo"}));
    service->setLimits(SizeLimits{3, 40});
    service->setInviteLifetime(2h);
    // The policy keeps its names in lower case: Octo goes in and octo comes out.
    EXPECT_EQ(service->policy().allowed, std::vector<std::string>{"octo"});
    EXPECT_EQ(service->limits(), (SizeLimits{3, 40}));
    // Has to be checked before the invite below, because creating one writes the file.
    EXPECT_FALSE(fs::exists(stateFile()));
    const CreatedInvite created = service->createInvite("ann@example.com", "ann", false);
    // The changed lifetime applies to invites created from now on; the expiry is fixed at creation
    // as the current time plus two hours.
    EXPECT_EQ(created.invite.expiresAt, seconds() + 2h);
}

TEST_F(ZORVServiceTest, TheFiftyFirstActivityLinePushesTheOldestOut) {
    auto service = make(std::nullopt);
    // The addresses differ so that no invite replaces an earlier one and each call adds one plain
    // line.
    for (int i = 1; i <= 51; ++i) service->createInvite("p" + std::to_string(i) + "@example.com", "ann", false);
    const std::vector<ActivityEntry> activity = service->recentActivity();
    // The list holds 50 lines, newest first. After 51 invites the line for p1 has dropped out,
    // leaving p51 at the front and p2 at the back.
    ASSERT_EQ(activity.size(), 50u);
    EXPECT_EQ(activity.front().text, "Invited p51@example.com as ann");
    EXPECT_EQ(activity.back().text, "Invited p2@example.com as ann");
    EXPECT_EQ(activity.front().date, seconds());
}

// ---------------------------------------------------------------------------------------------------------
// Invites

TEST_F(ZORVServiceTest, CreateInviteTrimsStoresAHashAndNotesTheInvite) {
    auto service = make(std::nullopt);
    const CreatedInvite created = service->createInvite("  Ann.Lee@Example.COM \n", " @AnnLee\t", true);
    const Invite& invite = created.invite;

    // Ids are twelve lower-case hex digits.
    EXPECT_TRUE(std::regex_match(invite.id, std::regex("[0-9a-f]{12}")));
    // White space around the address and the login is trimmed, including the newline and the tab,
    // and one leading @ is taken off the login. Upper and lower case stay as typed, so comparisons
    // elsewhere have to ignore case themselves.
    EXPECT_EQ(invite.email, "Ann.Lee@Example.COM");
    EXPECT_EQ(invite.githubLogin, "AnnLee");
    EXPECT_TRUE(created.secret.starts_with("zorv_inv_"));
    // The invite carries just the hash. The readable secret is handed out once, in the return
    // value, and cannot be had from the stored state later.
    EXPECT_EQ(invite.secretHash, Secrets::hash(created.secret));
    EXPECT_EQ(invite.createdAt, seconds());
    EXPECT_EQ(invite.expiresAt, seconds() + 72h);
    EXPECT_FALSE(invite.redeemedAt || invite.revokedAt || invite.memberID);
    EXPECT_TRUE(invite.trusted);
    EXPECT_EQ(service->invites(), std::vector<Invite>{invite});
    ASSERT_EQ(service->recentActivity().size(), 1u);
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::invited);
    EXPECT_EQ(service->recentActivity()[0].text, "Invited Ann.Lee@Example.COM as AnnLee (trusted)");

    EXPECT_NE(service->createInvite("bob@example.com", "bob", false).invite.id, invite.id);
    // Index 0 is the newest line. The suffix for trust is missing because this invite was made
    // without it.
    EXPECT_EQ(service->recentActivity()[0].text, "Invited bob@example.com as bob");
}

TEST_F(ZORVServiceTest, CreateInviteRefusesBadAddressesAndLoginsAddressFirst) {
    auto service = make(std::nullopt);
    const ServiceError badEmail{ServiceError::Simple::invalidEmail};
    const ServiceError badLogin{ServiceError::Simple::invalidGitHubLogin};
    EXPECT_EQ(serviceErrorOf([&] { service->createInvite("no at sign", "ann", false); }), badEmail);
    // Both arguments are bad here, and the address error wins, which fixes the order of the two
    // checks.
    EXPECT_EQ(serviceErrorOf([&] { service->createInvite("no at sign", "@@ann", false); }), badEmail);
    // Only one leading @ is removed, so @@ann becomes @ann and is still refused. The blank login
    // below trims to nothing, and 40 letters are one more than the 39 GitHub allows.
    EXPECT_EQ(serviceErrorOf([&] { service->createInvite("a@b.co", "@@ann", false); }), badLogin);
    EXPECT_EQ(serviceErrorOf([&] { service->createInvite("a@b.co", "-ann", false); }), badLogin);
    EXPECT_EQ(serviceErrorOf([&] { service->createInvite("a@b.co", "  ", false); }), badLogin);
    EXPECT_EQ(serviceErrorOf([&] { service->createInvite("a@b.co", std::string(40, 'a'), false); }), badLogin);
    EXPECT_TRUE(service->invites().empty());
    EXPECT_TRUE(service->recentActivity().empty());
}

TEST_F(ZORVServiceTest, ANewInviteCancelsOnlyThePendingInviteToTheSameAddress) {
    auto service = make(std::nullopt);
    service->setInviteLifetime(1h);
    // Three earlier invites to the same address are prepared in different conditions: one expired,
    // one redeemed and one pending. The first lives one hour and the clock then moves two, so it
    // is past its end when the others are made.
    const Invite expired = service->createInvite("ann@example.com", "ann", false).invite;
    advance(2h);
    service->setInviteLifetime(72h);
    const CreatedInvite redeemed = service->createInvite("ann@example.com", "ann", false);
    service->redeem(redeemed.secret, client);
    const Invite pending = service->createInvite("Ann@Example.com", "ann", false).invite;
    const Invite other = service->createInvite("bob@example.com", "bob", false).invite;
    advance(10s);
    // The address differs from the pending one only in case and must still match it. The ten
    // seconds before this call separate the revocation time from the creation time.
    const Invite newest = service->createInvite("ANN@example.com", "ann", false).invite;

    const auto find = [&](const std::string& id) {
        for (const Invite& invite : service->state().invites)
            if (invite.id == id) return invite;
        return Invite{};
    };
    // An expired or redeemed invite gets no revocation date, so its record keeps telling how it
    // really ended.
    EXPECT_EQ(find(expired.id).revokedAt, std::nullopt);
    EXPECT_EQ(find(redeemed.invite.id).revokedAt, std::nullopt);
    EXPECT_EQ(find(pending.id).revokedAt, seconds());
    EXPECT_EQ(find(other.id).revokedAt, std::nullopt);
    EXPECT_EQ(find(newest.id).status(seconds()), Invite::Status::pending);
}

TEST_F(ZORVServiceTest, ListsAreNewestFirstAndKeepTheStoredOrderOfEqualTimes) {
    auto service = make(std::nullopt);
    const Invite a = service->createInvite("a@example.com", "a", false).invite;
    const Invite b = service->createInvite("b@example.com", "b", false).invite;
    advance(1s);
    const Invite c = service->createInvite("c@example.com", "c", false).invite;
    // a and b share a creation time and c is a second younger. Sorting newest first gives c, a, b;
    // an unstable sort could swap a and b.
    EXPECT_EQ(service->invites(), (std::vector<Invite>{c, a, b}));

    const Redeemed first = join(service, "first");
    const Redeemed second = join(service, "second");
    advance(1s);
    const Redeemed third = join(service, "third");
    std::vector<std::string> ids;
    for (const Member& member : service->members()) ids.push_back(member.id);
    // The same rule for members: third is newest, while first and second joined at the same time
    // and keep the order in which they were stored.
    EXPECT_EQ(ids, (std::vector<std::string>{third.memberID, first.memberID, second.memberID}));
}

TEST_F(ZORVServiceTest, RevokeInviteCancelsPendingAndExpiredInvitesOnly) {
    auto service = make(std::nullopt);
    service->setInviteLifetime(1h);
    // Three invites for three outcomes. This one expires after an hour, the next is redeemed, and
    // the last still has 70 of its 72 hours left once the clock has moved by two.
    const Invite expiring = service->createInvite("old@example.com", "old", false).invite;
    service->setInviteLifetime(72h);
    const CreatedInvite used = service->createInvite("used@example.com", "used", false);
    service->redeem(used.secret, client);
    const Invite pending = service->createInvite("new@example.com", "new", false).invite;
    advance(2h);

    EXPECT_FALSE(service->revokeInvite("nope"));
    // Eleven of the twelve characters do not match, so ids are compared whole and not by prefix.
    EXPECT_FALSE(service->revokeInvite(pending.id.substr(0, 11)));
    const std::size_t lines = service->recentActivity().size();

    const StateFile before = service->state();
    // The result tells whether the id is known, not whether something changed: a redeemed invite
    // gives true and yet keeps its state and adds no line.
    EXPECT_TRUE(service->revokeInvite(used.invite.id));
    EXPECT_EQ(service->state(), before);
    EXPECT_EQ(service->recentActivity().size(), lines);

    EXPECT_TRUE(service->revokeInvite(expiring.id));
    // The state lists invites in the order of creation, so index 0 is the expired one and index 2
    // the pending one. The invites() list would have them sorted differently.
    EXPECT_EQ(service->state().invites[0].revokedAt, seconds());
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::inviteCancelled);
    EXPECT_EQ(service->recentActivity()[0].text, "Revoked the invite for old@example.com");

    EXPECT_TRUE(service->revokeInvite(pending.id));
    EXPECT_EQ(service->state().invites[2].status(seconds()), Invite::Status::revoked);
    EXPECT_TRUE(service->revokeInvite(pending.id));  // already revoked: nothing more happens
    // Two lines for the two real cancellations; the redeemed invite and the repeated call added
    // none.
    EXPECT_EQ(service->recentActivity().size(), lines + 2);
}

// ---------------------------------------------------------------------------------------------------------
// Members

TEST_F(ZORVServiceTest, SetTrustedChangesOnlyWhatDiffersAndNamesTheMember) {
    writeFile(stateFile(), versionOne(seconds()).encode());
    auto service = make(stateFile());
    const Redeemed member = join(service, "octocat");
    const std::size_t lines = service->recentActivity().size();

    // An unknown id gives nullopt, whereas a known member whose flag already has the wanted value
    // is returned unchanged and without an activity line.
    EXPECT_EQ(service->setTrusted("nope", true), std::nullopt);
    const std::optional<Member> unchanged = service->setTrusted(member.memberID, false);
    ASSERT_TRUE(unchanged);
    EXPECT_FALSE(unchanged->trusted);
    EXPECT_EQ(service->recentActivity().size(), lines);

    const std::optional<Member> trusted = service->setTrusted(member.memberID, true);
    ASSERT_TRUE(trusted);
    EXPECT_TRUE(trusted->trusted);
    // The new member is stored behind the migrated one, hence back(). The returned copy must show
    // the flag after the change, not before it.
    EXPECT_EQ(*trusted, service->state().members.back());
    EXPECT_EQ(StateFile::read(stateFile()), service->state());
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::trustChanged);
    EXPECT_EQ(service->recentActivity()[0].text, "Trusted octocat: approved without checks");
    service->setTrusted(member.memberID, false);
    EXPECT_EQ(service->recentActivity()[0].text, "octocat is no longer trusted");

    // A migrated member has no login left; the owner knows them by their address. Revoked ones change too.
    service->revokeMember("0123456789ab");
    service->setTrusted("0123456789ab", true);
    EXPECT_EQ(service->recentActivity()[0].text, "Trusted old@example.com: approved without checks");
}

TEST_F(ZORVServiceTest, RevokeMemberRevokesOnceAndSchedulesACleanUpEveryTime) {
    auto service = serviceWithPendingDeletes({"github:one", "github:two"});
    // Both names are refused so that they stay pending after each pass. That way every pass ends
    // with a warning line, which the test can wait for.
    store->refuse({"github:one", "github:two"});
    const Redeemed member = join(service, "octocat");
    // Taken after join, whose invite and redemption have already added lines.
    const std::size_t lines = service->recentActivity().size();

    EXPECT_FALSE(service->revokeMember("nope"));
    // An unknown id does not start a clean-up pass either.
    EXPECT_TRUE(store->removed().empty());

    EXPECT_TRUE(service->revokeMember(member.memberID));
    EXPECT_FALSE(service->member(member.apiToken));
    EXPECT_EQ(service->state().members[0].revokedAt, seconds());
    EXPECT_EQ(StateFile::read(stateFile()), service->state());
    // A fast keychain worker may already have finished the pass, whose warning line then comes first.
    const auto activity = service->recentActivity();
    EXPECT_TRUE(std::any_of(activity.begin(), activity.begin() + std::min<std::size_t>(2, activity.size()),
                            [](const ActivityEntry& e) { return e.text == "Revoked octocat"; }));
    // The pass runs without anyone awaiting it, and ends with its warning line.
    ASSERT_TRUE(waitUntil([&] { return service->recentActivity().size() == lines + 2; }));
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::keychainWarning);
    // removed() lists the names the store was asked to remove, including those it refused. One
    // pass asks for each of the two names once.
    EXPECT_EQ(store->removed(), (std::vector<std::string>{"github:one", "github:two"}));

    // Already revoked: nothing is written or noted, but another pass starts.
    advance(1min);
    // The first pass has ended by now, which matters because a call during a running pass would
    // share it instead of starting another. The clock has moved a minute, so a revocation date set
    // a second time would show up as a difference.
    const StateFile before = service->state();
    EXPECT_TRUE(service->revokeMember(member.memberID));
    EXPECT_EQ(service->state(), before);
    ASSERT_TRUE(waitUntil([&] { return service->recentActivity().size() == lines + 3; }));
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::keychainWarning);
    // Two passes with two names each make four requests.
    EXPECT_EQ(store->removed().size(), 4u);
}

// ---------------------------------------------------------------------------------------------------------
// Redemption

TEST_F(ZORVServiceTest, RedeemMakesAMemberAndRecordsIt) {
    auto service = make(stateFile());
    const CreatedInvite created = service->createInvite("Ann@Example.com", "AnnLee", true);
    advance(5s);
    // Redeeming five seconds after the invite keeps the two times apart: the member's creation and
    // the invite's redemption both carry the later one.
    const Redeemed redeemed = service->redeem(created.secret, client);

    EXPECT_TRUE(std::regex_match(redeemed.memberID, std::regex("[0-9a-f]{12}")));
    EXPECT_EQ(redeemed.githubLogin, "AnnLee");
    EXPECT_TRUE(redeemed.apiToken.starts_with("zorv_tok_"));
    // The whole member is built by hand and compared, so a field that redeem sets without being
    // listed here fails the test too.
    Member expected;
    expected.id = redeemed.memberID;
    expected.email = "Ann@Example.com";
    expected.githubLogin = "AnnLee";
    expected.tokenHash = Secrets::hash(redeemed.apiToken);
    expected.createdAt = seconds();
    expected.trusted = true;
    EXPECT_EQ(service->members(), std::vector<Member>{expected});
    EXPECT_EQ(service->member(redeemed.apiToken), expected);
    EXPECT_EQ(service->state().invites[0].redeemedAt, seconds());
    EXPECT_EQ(service->state().invites[0].memberID, redeemed.memberID);
    EXPECT_EQ(StateFile::read(stateFile()), service->state());
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::joined);
    EXPECT_EQ(service->recentActivity()[0].text, "AnnLee joined with the invite for Ann@Example.com from 203.0.113.9");

    AuditEntry entry(seconds(), "redeem", "redeemed", client, redeemed.memberID, std::string("AnnLee"));
    EXPECT_EQ(entriesOf("redeem"), std::vector<AuditEntry>{entry});

    // An empty ClientInfo has no address to name, and the activity line falls back to a fixed
    // phrase.
    service->redeem(service->createInvite("bob@example.com", "bob", false).secret, ClientInfo{});
    EXPECT_EQ(service->recentActivity()[0].text, "bob joined with the invite for bob@example.com from unknown address");
}

TEST_F(ZORVServiceTest, RedeemRefusesInvitesThatAreNotPendingWithoutCountingThem) {
    // Invites without a login come only from older files; one with an empty login is just as unusable.
    StateFile stored;
    for (const std::optional<std::string>& login : {std::optional<std::string>{}, std::optional<std::string>("")}) {
        Invite invite;
        // The condition asks whether the optional holds a value, not whether the text is empty.
        // The empty login therefore takes the id ending in e and its own secret, the absent one
        // the id ending in a.
        invite.id = login ? "00000000000e" : "00000000000a";
        invite.email = "nologin@example.com";
        invite.githubLogin = login;
        invite.secretHash = Secrets::hash(login ? "zorv_inv_empty" : "zorv_inv_absent");
        invite.createdAt = seconds();
        invite.expiresAt = seconds() + 72h;
        stored.invites.push_back(invite);
    }
    writeFile(stateFile(), stored.encode());
    auto service = make(stateFile());
    service->setInviteLifetime(1h);
    // The next three invites become expired, redeemed and cancelled. Together with the two stored
    // ones they cover five ways in which a known secret can be unusable.
    const CreatedInvite expiring = service->createInvite("exp@example.com", "exp", false);
    service->setInviteLifetime(72h);
    const CreatedInvite used = service->createInvite("used@example.com", "used", false);
    service->redeem(used.secret, client);
    const CreatedInvite cancelled = service->createInvite("gone@example.com", "gone", false);
    service->revokeInvite(cancelled.invite.id);
    // Moves the clock exactly to the expiry of the one-hour invite, so the end time itself already
    // counts as expired.
    advance(1h);

    const ServiceError invalid{ServiceError::Simple::invalidInvite};
    const std::vector<std::string> refused{expiring.secret, used.secret, cancelled.secret, "zorv_inv_empty",
                                           "zorv_inv_absent"};
    // Three rounds of five secrets make 15 refusals, more than the ten that the limit on unknown
    // secrets allows. If they counted, the guesses below would be answered with rateLimited.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& secret : refused)
            EXPECT_EQ(serviceErrorOf([&] { service->redeem(secret, client); }), invalid);
    }
    // None of those 15 counted: ten unknown secrets are still answered as unknown.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(serviceErrorOf([&] { service->redeem("zorv_inv_guess" + std::to_string(i), client); }), invalid);
    EXPECT_EQ(entriesOf("redeem").back(), AuditEntry(seconds(), "redeem", "invalid_invite", client));
}

TEST_F(ZORVServiceTest, UnknownSecretsShareOneLimitThatACorrectSecretPasses) {
    auto service = make(std::nullopt);
    const CreatedInvite created = service->createInvite("ann@example.com", "ann", false);
    const ServiceError invalid{ServiceError::Simple::invalidInvite};
    // The guesses fall at seconds 0 to 9 and use up the limit of ten. The clock stands at second
    // 10 when the loop ends.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(serviceErrorOf([&] { service->redeem("zorv_inv_guess" + std::to_string(i), client); }), invalid);
        advance(1s);
    }
    // The first guess was 10 s ago: it leaves the 15-minute window in 890 s.
    advance(500ms);
    // At 10.5 s the first guess has 889.5 s left in the window of 900 s, and the wait is rounded
    // up to 890. The different client shows that the limit is shared and not kept per caller.
    EXPECT_EQ(serviceErrorOf([&] { service->redeem("zorv_inv_more", ClientInfo{}); }), ServiceError::rateLimited(890));
    EXPECT_EQ(entriesOf("redeem").back(), AuditEntry(seconds(), "redeem", "rate_limited", ClientInfo{}));
    // The secret is looked up before the limit is applied, so someone with a real invite is not
    // shut out by other people's guesses.
    EXPECT_NO_THROW(service->redeem(created.secret, client));

    // A refused guess is not recorded, so the limit lifts when the oldest guess leaves the window.
    advance(889s);
    // The clock is at 899.5 s, and the remaining half second is rounded up to 1, so a caller is
    // not told to retry at once. One second later the guess from second 0 is outside the window,
    // nine remain, and a wrong secret is answered as unknown again.
    EXPECT_EQ(serviceErrorOf([&] { service->redeem("zorv_inv_more", client); }), ServiceError::rateLimited(1));
    advance(1s);
    EXPECT_EQ(serviceErrorOf([&] { service->redeem("zorv_inv_more", client); }), invalid);
}

TEST_F(ZORVServiceTest, RedeemingAgainForALoginRevokesTheEarlierActiveMember) {
    writeFile(stateFile(), versionOne(seconds()).encode());  // a member with an empty login
    auto service = make(stateFile());
    const Redeemed first = join(service, "OctoCat");
    advance(1min);
    // The login differs only in case from the first one and still counts as the same person.
    const Redeemed second = join(service, "octocat");

    EXPECT_FALSE(service->member(first.apiToken));
    EXPECT_TRUE(service->member(second.apiToken));
    // Stored order: index 0 is the migrated member, 1 the first OctoCat and 2 the new one. The
    // earlier one is revoked at the moment of the new redemption.
    EXPECT_EQ(service->state().members[1].revokedAt, seconds());
    EXPECT_TRUE(service->state().members[0].isActive());  // the member who must be invited again
    // Revoking the earlier member here starts no keychain pass.
    EXPECT_TRUE(store->removed().empty());
    EXPECT_EQ(service->state().pendingSecretDeletes, std::vector<std::string>{"github:0123456789ab"});
}

TEST_F(ZORVServiceTest, MemberForAPITokenFindsOnlyActiveMembers) {
    auto service = make(std::nullopt);
    const Redeemed member = join(service, "octocat");
    EXPECT_EQ(service->member(member.apiToken)->id, member.memberID);
    // A token has to match exactly: one extra character finds nobody, and neither does an empty
    // token.
    EXPECT_FALSE(service->member(member.apiToken + "x"));
    EXPECT_FALSE(service->member(""));
    service->revokeMember(member.memberID);
    EXPECT_FALSE(service->member(member.apiToken));
}

TEST(ZORVServiceEmail, PlausibleAddresses) {
    struct Case {
        std::string text;
        bool plausible;
    };
    // 64 characters are the longest local part that passes; the table also tries 65. In the same
    // way a domain label passes with 63 characters and fails with 64.
    const std::string local64(64, 'a');
    const std::vector<Case> cases{
        {"a@b.co", true},
        {"First.Last+tag_x-y@mail-1.Example.ORG", true},
        {local64 + "@b.co", true},
        {"a@" + std::string(63, 'd') + ".co", true},
        {"a@b.c", false},
        {"a@b.c0", false},
        {"a@-b.de", false},
        {"a@b-.de", false},
        {"a@b..de", false},
        {"a@de", false},
        {"a@.b.de", false},
        {"a@b.de.", false},
        {"a@" + std::string(64, 'd') + ".co", false},
        {"a..b@b.de", false},
        {".a@b.de", false},
        {"a.@b.de", false},
        {"a@b@c.de", false},
        {"ab.de", false},
        {"@b.de", false},
        {"a @b.de", false},
        {"a@b.de ", false},
        {"a!b@b.de", false},
        {"a\x7f@b.de", false},
        {"\xc3\xa9@b.de", false},
        {local64 + "a@b.co", false},
        {"a@" + std::string(249, 'b') + ".co", false},  // 254 bytes would pass the length, but the label is too long
    };
    for (const Case& c : cases) EXPECT_EQ(ZORVService::isPlausibleEmail(c.text), c.plausible) << c.text;

    // 254 bytes pass, 255 do not.
    std::string domain = std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + ".";
    // The three labels with their dots take 192 bytes, so the local part gets 254 - 1 - 192 - 2 =
    // 59. It stays below 64 even with one more letter, which leaves the total length as the only
    // reason to refuse the longer address.
    std::string address = std::string(254 - 1 - domain.size() - 2, 'a') + "@" + domain + "ef";
    ASSERT_EQ(address.size(), 254u);
    EXPECT_TRUE(ZORVService::isPlausibleEmail(address));
    EXPECT_FALSE(ZORVService::isPlausibleEmail("a" + address));
}

// ---------------------------------------------------------------------------------------------------------
// GitHub slots and the approver

TEST_F(ZORVServiceTest, SixGitHubCallsRunAtOnceAndASeventhIsBusy) {
    auto service = make(std::nullopt);
    std::vector<QCoro::Task<ApproverStatus>> running;
    // A task starts running when it is created, so all six calls are already waiting at GitHub
    // before anything awaits them. They are kept in a vector because each must be settled later.
    for (int i = 0; i < 6; ++i) running.push_back(service->approver());
    EXPECT_EQ(github->waiting(Kind::approverLogin), 6u);

    // The seventh call finds no free slot and answers at once instead of queueing. The unchanged
    // count below shows that it never got to GitHub.
    EXPECT_EQ(settleAtOnce(service->approver()).value, ApproverStatus{ApproverStatus::Unavailable{}});
    EXPECT_EQ(github->count(Kind::approverLogin), 6u);

    github->answerLogin("zorv-bot");
    // Settling this task completes the call and frees its slot. The answer went to the call that
    // had waited longest, which is why it is the first one that finishes.
    EXPECT_EQ(settle(std::move(running[0])).value, ApproverStatus{ApproverStatus::SignedIn{"zorv-bot"}});
    // With five running and the login fresh in the cache, the next asks nobody; once the cache is stale
    // the next call is admitted again.
    advance(60s);
    QCoro::Task<ApproverStatus> admitted = service->approver();
    // Five old calls and the one just admitted fill the slots again, so the next caller is turned
    // away.
    EXPECT_EQ(github->waiting(Kind::approverLogin), 6u);
    EXPECT_EQ(settleAtOnce(service->approver()).value, ApproverStatus{ApproverStatus::Unavailable{}});
    // Six answers for the six waiting calls: the five left in the vector and the admitted one.
    for (int i = 0; i < 6; ++i) github->answerLogin("zorv-bot");
    for (std::size_t i = 1; i < running.size(); ++i)
        EXPECT_EQ(settle(std::move(running[i])).value, ApproverStatus{ApproverStatus::SignedIn{"zorv-bot"}});
    EXPECT_EQ(settle(std::move(admitted)).value, ApproverStatus{ApproverStatus::SignedIn{"zorv-bot"}});
    EXPECT_EQ(github->waitingInAll(), 0u);
}

TEST_F(ZORVServiceTest, TheApproverLoginIsCachedForLessThanSixtySeconds) {
    auto service = make(std::nullopt);
    github->answerLogin("Zorv-Bot");
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::SignedIn{"Zorv-Bot"}});
    advance(59s);
    // 59 seconds after the fetch the cached login is still used, and no second call to GitHub is
    // counted.
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::SignedIn{"Zorv-Bot"}});
    EXPECT_EQ(github->count(Kind::approverLogin), 1u);
    // A cache dated in the future counts as fresh.
    advance(-10min);
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::SignedIn{"Zorv-Bot"}});
    EXPECT_EQ(github->count(Kind::approverLogin), 1u);

    // The clock has gone 59 s forward and 600 s back. Adding 601 s gives 60, the first age at
    // which the cache is stale.
    advance(10min + 1s);  // 60 s after the fetch
    github->answerLogin("other");
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::SignedIn{"other"}});
    EXPECT_EQ(github->count(Kind::approverLogin), 2u);
}

TEST_F(ZORVServiceTest, ApproverStatusAfterFailures) {
    auto service = make(std::nullopt);
    // A missing sign-in has its own status, while the other failures in this test are reported as
    // unavailable. The result is not kept, so the next call asks GitHub again.
    github->fail(Kind::approverLogin, GitHubError::notAuthenticated);
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::NotSignedIn{}});
    github->answerLogin("zorv-bot");
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::SignedIn{"zorv-bot"}});

    // A stale cache survives a busy slot; any GitHub error clears it.
    advance(60s);
    std::vector<QCoro::Task<ApproverStatus>> running;
    for (int i = 0; i < 6; ++i) running.push_back(service->approver());
    EXPECT_EQ(settleAtOnce(service->approver()).value, ApproverStatus{ApproverStatus::Unavailable{}});
    // The time-out reaches the oldest waiting call and clears the cached login. The five others
    // then fail with an exception that is not a GitHubError, which must end as a status too and
    // not escape from the task.
    github->fail(Kind::approverLogin, GitHubError::timedOut);
    EXPECT_EQ(settle(std::move(running[0])).value, ApproverStatus{ApproverStatus::Unavailable{}});
    for (std::size_t i = 1; i < running.size(); ++i)
        github->failOther(Kind::approverLogin, std::make_exception_ptr(std::runtime_error("x")));
    for (std::size_t i = 1; i < running.size(); ++i)
        EXPECT_EQ(settle(std::move(running[i])).value, ApproverStatus{ApproverStatus::Unavailable{}});
    // The cache was cleared by the time-out, so even a fresh clock asks GitHub.
    advance(-60s);
    // Moving the clock back makes the earlier login 0 s old, so it would be served from the cache
    // had the time-out not cleared it.
    github->answerLogin("zorv-bot");
    EXPECT_EQ(settle(service->approver()).value, ApproverStatus{ApproverStatus::SignedIn{"zorv-bot"}});
    // One failed and one successful call, six at once and the last one make nine. The call turned
    // away for lack of a slot is not among them.
    EXPECT_EQ(github->count(Kind::approverLogin), 9u);
}

// ---------------------------------------------------------------------------------------------------------
// Keychain clean-up

TEST_F(ZORVServiceTest, CleanUpWithNothingPendingReturnsAtOnce) {
    auto service = make(stateFile());
    EXPECT_TRUE(settle(service->retryPendingSecretDeletes()).value);
    EXPECT_TRUE(store->removed().empty());
    EXPECT_TRUE(service->recentActivity().empty());
    // With no names pending the pass does not save anything either, so no file comes into being.
    EXPECT_FALSE(fs::exists(stateFile()));
}

TEST_F(ZORVServiceTest, CleanUpKeepsTheNamesTheKeychainRefused) {
    auto service = serviceWithPendingDeletes({"github:a", "github:b", "github:c"});
    store->refuse({"github:b"});
    settle(service->retryPendingSecretDeletes());

    // A refusal does not end the pass: github:c is still tried after github:b was refused.
    EXPECT_EQ(store->removed(), (std::vector<std::string>{"github:a", "github:b", "github:c"}));
    EXPECT_EQ(service->state().pendingSecretDeletes, std::vector<std::string>{"github:b"});
    EXPECT_EQ(StateFile::read(stateFile()), service->state());
    ASSERT_EQ(service->recentActivity().size(), 1u);
    EXPECT_EQ(service->recentActivity()[0].kind, ActivityEntry::Kind::keychainWarning);
    EXPECT_EQ(service->recentActivity()[0].text,
              "1 GitHub token(s) from an older ZORV are still in the keychain; ZORV will retry.");
}

TEST_F(ZORVServiceTest, CleanUpOfEveryNameDropsTheKeyAndAddsNoLine) {
    auto service = serviceWithPendingDeletes({"github:a", "github:b"});
    settle(service->retryPendingSecretDeletes());
    // After the last name is gone the field becomes nullopt, not an empty list, and the key
    // disappears from the file.
    EXPECT_EQ(service->state().pendingSecretDeletes, std::nullopt);
    EXPECT_EQ(readFile(stateFile()).find("pendingSecretDeletes"), std::string::npos);
    EXPECT_TRUE(service->recentActivity().empty());
}

TEST_F(ZORVServiceTest, CleanUpThatDeletesNothingWritesNothingAndWarnsOfAll) {
    auto service = serviceWithPendingDeletes({"github:a", "github:b", "github:c"});
    store->refuse({"github:a", "github:b", "github:c"});
    // The modification time is recorded besides the bytes, because rewriting the file with the
    // same content would leave the bytes equal.
    const fs::file_time_type written = fs::last_write_time(stateFile());
    const std::string bytes = readFile(stateFile());
    settle(service->retryPendingSecretDeletes());
    EXPECT_EQ(readFile(stateFile()), bytes);
    EXPECT_EQ(fs::last_write_time(stateFile()), written);
    EXPECT_FALSE(fs::exists(stateFile().string() + ".tmp"));
    EXPECT_EQ(service->recentActivity()[0].text,
              "3 GitHub token(s) from an older ZORV are still in the keychain; ZORV will retry.");
}

TEST_F(ZORVServiceTest, ACleanUpWhoseWriteFailsKeepsTheNamesForTheNextPass) {
    auto service = serviceWithPendingDeletes({"github:a", "github:b"});
    const std::string bytes = readFile(stateFile());
    blockWrites();
    settle(service->retryPendingSecretDeletes());
    // The removals succeeded but the shorter list could not be saved, so memory goes back to
    // agreeing with the file. The save error does not reach the caller, and settle returns
    // normally.
    EXPECT_EQ(service->state().pendingSecretDeletes, (std::vector<std::string>{"github:a", "github:b"}));
    EXPECT_EQ(readFile(stateFile()), bytes);
    // Both items are gone from the keychain, so there is nothing to warn of.
    EXPECT_TRUE(service->recentActivity().empty());

    unblockWrites();
    settle(service->retryPendingSecretDeletes());
    EXPECT_EQ(service->state().pendingSecretDeletes, std::nullopt);
    EXPECT_EQ(StateFile::read(stateFile()), service->state());
    // The second pass asks for both names again, giving four requests. Removing an item that is
    // already gone has to count as success, or the names would stay pending for good.
    EXPECT_EQ(store->removed().size(), 4u);
}

TEST_F(ZORVServiceTest, TwoCleanUpCallersShareOnePass) {
    auto service = serviceWithPendingDeletes({"github:a", "github:b"});
    store->refuse({"github:b"});
    // A closed store holds the removal back, which keeps the first pass running while a second
    // caller arrives.
    store->close();
    QCoro::Task<void> first = service->retryPendingSecretDeletes();
    // Waits until the pass has really got to the store. Without this the second call might come
    // too early to prove that it joins a pass under way.
    ASSERT_TRUE(store->waitForRemovals(1));
    bool secondDone = false;
    // The coroutine refers to its closure, so the closure has to outlive it.
    const auto join = [&]() -> QCoro::Task<void> {
        co_await service->retryPendingSecretDeletes();
        secondDone = true;
    };
    QCoro::Task<void> second = join();
    // The second caller must wait for the running pass and not return early just because someone
    // else is cleaning up.
    EXPECT_FALSE(secondDone);
    store->open();
    settle(std::move(first));
    settle(std::move(second));
    EXPECT_TRUE(secondDone);
    // Two requests for two names: the second caller added none of its own, and the two callers
    // together produced a single warning line.
    EXPECT_EQ(store->removed(), (std::vector<std::string>{"github:a", "github:b"}));
    EXPECT_EQ(service->recentActivity().size(), 1u);
    EXPECT_EQ(service->state().pendingSecretDeletes, std::vector<std::string>{"github:b"});

    // Once the pass is over, the next caller starts a pass of its own.
    settle(service->retryPendingSecretDeletes());
    // Only github:b is left to try, so the new pass adds one request to the two before and one
    // more warning line.
    EXPECT_EQ(store->removed().size(), 3u);
    EXPECT_EQ(service->recentActivity().size(), 2u);
}
