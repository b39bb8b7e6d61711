/*
 * Pins down how invites and members are kept: the JSON form, what decoding refuses, the upgrade to
 * version 2, and how reads and writes treat the disk. Tests without a fixture work on values in
 * memory, built by the helpers around the fixed time t0, while the StateFileOnDisk tests each get
 * a temporary folder. Loading joins the parts, since it reads, migrates an old version and writes
 * the result back, so its tests look both at the returned state and at the bytes, mode or inode
 * left on disk.
 */
#include "StateFile.h"
#include "TemporaryFolder.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorv;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Equals 2025-03-01T09:30:00Z, the instant spelled out in the JSON texts below, so parsed dates
// can be compared with it directly.
const sys_seconds t0 = sys_days{2025y / March / 1} + 9h + 30min;

// Fills in all the optional fields, so its JSON has ten keys. The slash in the email also takes
// the writer's "\/" escape through the round trip.
Invite fullInvite() {
    Invite invite;
    invite.id = "a1b2c3d4e5f6";
    invite.email = "ann/x@example.com";
    invite.githubLogin = "ann";
    invite.secretHash = std::string(64, 'a');
    invite.createdAt = t0;
    invite.expiresAt = t0 + days{7};
    invite.redeemedAt = t0 + 1h;
    invite.revokedAt = t0 + 2h;
    invite.memberID = "0f0f0f0f0f0f";
    invite.trusted = true;
    return invite;
}

// Leaves githubLogin, redeemedAt, revokedAt and memberID unset, so its JSON has only six keys. The
// caller picks expiresAt, which decides whether the invite is pending or expired at a given time.
Invite bareInvite(std::string id, sys_seconds expiresAt) {
    Invite invite;
    invite.id = std::move(id);
    invite.email = "bob@example.com";
    invite.secretHash = std::string(64, 'b');
    invite.createdAt = t0;
    invite.expiresAt = expiresAt;
    return invite;
}

Member member(std::string id, std::string login) {
    Member m;
    m.id = std::move(id);
    // Built from m.id because the parameter id has just been moved from and no longer holds a
    // known value.
    m.email = m.id + "@example.com";
    m.githubLogin = std::move(login);
    m.tokenHash = std::string(64, 'c');
    m.createdAt = t0;
    return m;
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// put returns. An existing file is truncated first.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Masks off the file type and keeps the permission bits, so the result compares directly with
// values such as 0600. The check is an EXPECT because the ASSERT macros return without a value and
// cannot be used in a function that returns one.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Tells a replaced file from an untouched one. A replacement is written beside the old file before
// the rename, so both exist for a moment and must have different inode numbers.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// A fresh folder per test, removed afterwards even when a test took its write permission away.
class StateFileOnDisk : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the folders are open again by the time
    // scratch_ goes. Only folders matter, because removing a file needs write permission on its
    // folder and not on the file.
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(root, ignored))
            if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    }
    // Must stay declared before root: members are initialised in the order of declaration, and
    // root takes its path from this one.
    const TemporaryFolder scratch_{"zorv-state"};
    const fs::path root = scratch_.path();
};

}  // namespace

TEST(Invite, StatusOrderAndExpiryBoundary) {
    Invite invite = bareInvite("i", t0 + 1h);
    // The moment of expiry already counts as expired. With expiresAt at 10:30:00, the last pending
    // second is 10:29:59.
    EXPECT_EQ(invite.status(t0 + 1h - 1s), Invite::Status::pending);
    EXPECT_EQ(invite.status(t0 + 1h), Invite::Status::expired);
    invite.redeemedAt = t0;
    // An hour past expiry the invite still reports redeemed, so redemption is looked at before the
    // expiry date.
    EXPECT_EQ(invite.status(t0 + 2h), Invite::Status::redeemed);
    invite.revokedAt = t0;
    EXPECT_EQ(invite.status(t0), Invite::Status::revoked);  // revoked wins over redeemed

    EXPECT_EQ(Invite::text(Invite::Status::pending), "pending");
    EXPECT_EQ(Invite::text(Invite::Status::redeemed), "redeemed");
    EXPECT_EQ(Invite::text(Invite::Status::expired), "expired");
    EXPECT_EQ(Invite::text(Invite::Status::revoked), "revoked");
}

TEST(Member, ActiveAndReinvite) {
    Member m = member("m", " ");
    EXPECT_TRUE(m.isActive());
    EXPECT_FALSE(m.needsReinvite());  // nothing is trimmed
    m.githubLogin.clear();
    // The two answers are independent: revokedAt ends activity, while the cleared login asks for a
    // new invite, even for a member who is already revoked.
    m.revokedAt = t0;
    EXPECT_FALSE(m.isActive());
    EXPECT_TRUE(m.needsReinvite());
}

TEST(StateFileJSON, WritesTheFileFormExactly) {
    StateFile state;
    state.invites.push_back(bareInvite("i1", t0 + days{7}));
    state.members.push_back(member("m1", "carol"));
    state.members[0].email = "carol/x@example.com";
    // Compares the whole text, so any change of layout shows. Keys are sorted within each object,
    // the indent is two spaces, slashes are written as "\/", fields without a value are left out
    // instead of being written as null, and no newline follows the last brace. The raw string is
    // interrupted only to insert the 64-character hashes.
    EXPECT_EQ(state.encode(), R"({
  "invites": [
    {
      "createdAt": "2025-03-01T09:30:00Z",
      "email": "bob@example.com",
      "expiresAt": "2025-03-08T09:30:00Z",
      "id": "i1",
      "secretHash": ")" + std::string(64, 'b') +
                                  R"(",
      "trusted": false
    }
  ],
  "members": [
    {
      "createdAt": "2025-03-01T09:30:00Z",
      "email": "carol\/x@example.com",
      "githubLogin": "carol",
      "id": "m1",
      "tokenHash": ")" + std::string(64, 'c') +
                                  R"(",
      "trusted": false
    }
  ],
  "version": 2
})");
}

TEST(StateFileJSON, RoundTripsEveryField) {
    StateFile full;
    // A version other than the current one shows that encoding and decoding carry the number
    // through and leave migration to others.
    full.version = 7;
    full.invites = {fullInvite(), bareInvite("i2", t0)};
    full.members = {member("m1", "dan"), member("m2", "")};
    full.members[0].revokedAt = t0 + 5s;
    full.members[0].trusted = true;
    full.pendingSecretDeletes = std::vector<std::string>{"github:m/1", ""};

    StateFile emptyDeletes;
    // A list that is present but has no entries is a different value from no list at all, and the
    // round trip has to keep them apart: the first is written as [], the second gets no key.
    emptyDeletes.pendingSecretDeletes = std::vector<std::string>{};

    for (const StateFile& state : {full, StateFile{}, emptyDeletes}) {
        const std::string text = state.encode();
        EXPECT_EQ(StateFile::decode(text), state) << text;
    }
    const Json written = full.toJson();
    // Ten keys for the invite with everything set, and six for the one that lacks the four
    // optional fields.
    EXPECT_EQ(written["invites"][0].size(), 10u);
    EXPECT_EQ(written["invites"][1].size(), 6u);
    EXPECT_FALSE(StateFile{}.toJson().contains("pendingSecretDeletes"));
    EXPECT_EQ(emptyDeletes.toJson()["pendingSecretDeletes"], Json::array());
}

TEST(StateFileJSON, ReadsNullsMissingOptionalsUnknownKeysAndOffsets) {
    // The first invite gives its optional fields as null and the second leaves them out; both must
    // read the same. A null or missing "trusted" becomes false instead of an error.
    const StateFile state = StateFile::decode(R"({
        "version": 3, "future": {"x": 1}, "pendingSecretDeletes": null,
        "invites": [{"id": "i", "email": "e", "secretHash": "h", "createdAt": "2025-03-01T11:30:00+02:00",
                     "expiresAt": "2025-03-01T09:30:00Z", "githubLogin": null, "redeemedAt": null,
                     "revokedAt": null, "memberID": null, "trusted": null, "note": "ignored"},
                    {"id": "j", "email": "e", "secretHash": "h", "createdAt": "2025-03-01T09:30:00Z",
                     "expiresAt": "2025-03-01T09:30:00Z"}],
        "members": [{"id": "m", "email": "e", "githubLogin": "", "tokenHash": "t",
                     "createdAt": "2025-03-01T09:30:00Z", "revokedAt": null}]
    })");
    EXPECT_EQ(state.version, 3);
    ASSERT_EQ(state.invites.size(), 2u);
    Invite expected;
    expected.id = "i";
    expected.email = "e";
    expected.secretHash = "h";
    // The file says 11:30 at offset +02:00, which is 09:30 UTC and so t0. The offset is applied
    // and not kept.
    expected.createdAt = t0;
    expected.expiresAt = t0;
    EXPECT_EQ(state.invites[0], expected);
    for (const Invite& invite : state.invites) {
        EXPECT_EQ(invite.createdAt, t0);
        EXPECT_FALSE(invite.githubLogin || invite.redeemedAt || invite.revokedAt || invite.memberID);
        EXPECT_FALSE(invite.trusted);
    }
    ASSERT_EQ(state.members.size(), 1u);
    EXPECT_FALSE(state.members[0].revokedAt);
    EXPECT_FALSE(state.members[0].trusted);
    EXPECT_FALSE(state.pendingSecretDeletes);

    // Keys these records do not know are gone from the next write.
    const std::string rewritten = state.encode();
    EXPECT_EQ(rewritten.find("future"), std::string::npos);
    EXPECT_EQ(rewritten.find("note"), std::string::npos);
    EXPECT_NE(rewritten.find("\"version\": 3"), std::string::npos);
}

TEST(StateFileJSON, RefusesAnUnreadableFileAndSaysWhere) {
    StateFile sample;
    sample.invites = {fullInvite()};
    sample.members = {member("m1", "dan")};
    sample.members[0].revokedAt = t0;
    sample.pendingSecretDeletes = std::vector<std::string>{"github:m1"};
    // Has all the fields a case below wants to spoil, and is valid otherwise, so an error can only
    // come from the one change made to it.
    const Json valid = sample.toJson();

    using C = StateFileError::Case;
    // One way to spoil the valid JSON, with the error it must give. key is the path the error
    // reports, with list positions in brackets, such as "invites[0].id".
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        C error;
        std::string key;
    };
    // Some pairs differ in a way that is easy to lose. A required key that is null is a wrong
    // type, while an absent one is missing. Numbers are not converted: 2.0 is no version, 1 is no
    // boolean, and 2^63 is refused because it is one more than an int64 can hold. A null login is
    // refused for a member though an invite may have one. The added pending delete is reported at
    // index 1 because the sample already holds one entry.
    const Case cases[] = {
        {"root is a list", [](Json& j) { j = Json::array(); }, C::wrongType, ""},
        {"no version", [](Json& j) { j.erase("version"); }, C::missingKey, "version"},
        {"version null", [](Json& j) { j["version"] = nullptr; }, C::wrongType, "version"},
        {"version 2.0", [](Json& j) { j["version"] = 2.0; }, C::wrongType, "version"},
        {"version text", [](Json& j) { j["version"] = "2"; }, C::wrongType, "version"},
        {"version too big", [](Json& j) { j["version"] = std::uint64_t{1} << 63; }, C::wrongType, "version"},
        {"no invites", [](Json& j) { j.erase("invites"); }, C::missingKey, "invites"},
        {"no members", [](Json& j) { j.erase("members"); }, C::missingKey, "members"},
        {"members an object", [](Json& j) { j["members"] = Json::object(); }, C::wrongType, "members"},
        {"invite not an object", [](Json& j) { j["invites"][0] = 1; }, C::wrongType, "invites[0]"},
        {"invite without id", [](Json& j) { j["invites"][0].erase("id"); }, C::missingKey, "invites[0].id"},
        {"invite without email", [](Json& j) { j["invites"][0].erase("email"); }, C::missingKey, "invites[0].email"},
        {"invite without hash", [](Json& j) { j["invites"][0].erase("secretHash"); }, C::missingKey,
         "invites[0].secretHash"},
        {"invite without createdAt", [](Json& j) { j["invites"][0].erase("createdAt"); }, C::missingKey,
         "invites[0].createdAt"},
        {"invite without expiresAt", [](Json& j) { j["invites"][0].erase("expiresAt"); }, C::missingKey,
         "invites[0].expiresAt"},
        {"login a number", [](Json& j) { j["invites"][0]["githubLogin"] = 5; }, C::wrongType, "invites[0].githubLogin"},
        {"trusted a text", [](Json& j) { j["invites"][0]["trusted"] = "true"; }, C::wrongType, "invites[0].trusted"},
        {"trusted a number", [](Json& j) { j["members"][0]["trusted"] = 1; }, C::wrongType, "members[0].trusted"},
        {"date a number", [](Json& j) { j["invites"][0]["createdAt"] = 1740821400; }, C::wrongType,
         "invites[0].createdAt"},
        {"date with fraction", [](Json& j) { j["invites"][0]["redeemedAt"] = "2025-03-01T09:30:00.000Z"; },
         C::badTimestamp, "invites[0].redeemedAt"},
        {"date without zone", [](Json& j) { j["members"][0]["revokedAt"] = "2025-03-01T09:30:00"; }, C::badTimestamp,
         "members[0].revokedAt"},
        {"member without login", [](Json& j) { j["members"][0].erase("githubLogin"); }, C::missingKey,
         "members[0].githubLogin"},
        {"member login null", [](Json& j) { j["members"][0]["githubLogin"] = nullptr; }, C::wrongType,
         "members[0].githubLogin"},
        {"member without token hash", [](Json& j) { j["members"][0].erase("tokenHash"); }, C::missingKey,
         "members[0].tokenHash"},
        {"member without createdAt", [](Json& j) { j["members"][0].erase("createdAt"); }, C::missingKey,
         "members[0].createdAt"},
        {"pending deletes a text", [](Json& j) { j["pendingSecretDeletes"] = "github:m1"; }, C::wrongType,
         "pendingSecretDeletes"},
        {"pending delete a number", [](Json& j) { j["pendingSecretDeletes"].push_back(3); }, C::wrongType,
         "pendingSecretDeletes[1]"},
    };
    for (const Case& c : cases) {
        // Each case starts from its own copy, so changes do not add up. Going through dump and
        // decode tests the same path as text read from a file.
        Json json = valid;
        c.change(json);
        try {
            StateFile::decode(json.dump());
            ADD_FAILURE() << c.name << ": read";
        } catch (const StateFileError& error) {
            EXPECT_EQ(error.value, c.error) << c.name;
            EXPECT_EQ(error.key, c.key) << c.name;
        }
    }

    // "{} {}" starts with a complete object, so this also requires that text after the first value
    // is refused and not ignored.
    for (const char* text : {"", "{", "{} {}", "not json"}) {
        try {
            StateFile::decode(text);
            ADD_FAILURE() << text;
        } catch (const StateFileError& error) {
            EXPECT_EQ(error.value, C::notJSON) << text;
            EXPECT_STREQ(error.what(), "state.json is not valid JSON.");
        }
    }
    EXPECT_STREQ(StateFileError(C::missingKey, "members[0].tokenHash").what(),
                 "state.json lacks the required key \"members[0].tokenHash\".");
}

TEST(StateFileMigration, VersionOneMembersInvitesAndPendingDeletes) {
    StateFile state;
    state.version = 1;
    state.members = {member("m1", "ann"), member("m2", "bob")};
    state.members[1].revokedAt = t0;  // revoked members are migrated too
    state.pendingSecretDeletes = std::vector<std::string>{"github:m1"};
    Invite noLogin = bareInvite("pending-no-login", t0 + 1h);
    Invite withLogin = bareInvite("pending-with-login", t0 + 1h);
    withLogin.githubLogin = "eve";
    // Expires exactly at the time passed to migrate, so it is already expired then and must be
    // left as it is.
    Invite expired = bareInvite("expired-no-login", t0);
    Invite redeemed = bareInvite("redeemed-no-login", t0 + 1h);
    // Not yet past its expiry at the migration, so only the redemption keeps this invite from
    // being revoked.
    redeemed.redeemedAt = t0 - 1h;
    state.invites = {noLogin, withLogin, expired, redeemed};

    const sys_seconds now = t0;
    // The second argument is the prefix put before a member's id to name the secret to delete,
    // giving "github:m2" for m2.
    ASSERT_TRUE(state.migrate(now, "github:"));
    EXPECT_EQ(state.version, 2);
    // Migration queues one delete per member, after what is already pending. m1 was queued before
    // and must not appear twice, and m2 is added although revoked.
    EXPECT_EQ(state.pendingSecretDeletes, (std::vector<std::string>{"github:m1", "github:m2"}));
    for (const Member& m : state.members) EXPECT_TRUE(m.needsReinvite()) << m.id;
    // Only an invite that is still pending and has no login is revoked, stamped with the migration
    // time. The three others are compared whole, so a change to any of their compared fields would
    // show.
    EXPECT_EQ(state.invites[0].revokedAt, now);
    EXPECT_EQ(state.invites[1], withLogin);
    EXPECT_EQ(state.invites[1].status(now), Invite::Status::pending);
    EXPECT_EQ(state.invites[2], expired);
    EXPECT_EQ(state.invites[3], redeemed);

    // Already migrated: nothing more happens.
    const StateFile migrated = state;
    // False reports that nothing was changed. Migrating has to be repeatable, since a state whose
    // write-back failed is migrated again from the old file.
    EXPECT_FALSE(state.migrate(now + 1h, "github:"));
    EXPECT_EQ(state, migrated);
}

TEST(StateFileMigration, EmptyListBecomesAbsentAndLaterVersionsStay) {
    // Anything below 2 counts as old, zero and negative numbers included. With no members and no
    // invites, the only changes are the version and the dropped list, which leaves a default
    // StateFile.
    for (const std::int64_t old : {std::int64_t{1}, std::int64_t{0}, std::int64_t{-3}}) {
        StateFile state;
        state.version = old;
        state.pendingSecretDeletes = std::vector<std::string>{};
        EXPECT_TRUE(state.migrate(t0, "github:"));
        EXPECT_EQ(state, StateFile{}) << old;
    }
    // A higher version is left alone entirely: the member keeps the login and no delete is queued
    // for it.
    StateFile later;
    later.version = 3;
    later.members = {member("m1", "ann")};
    const StateFile before = later;
    EXPECT_FALSE(later.migrate(t0, "github:"));
    EXPECT_EQ(later, before);
}

TEST_F(StateFileOnDisk, WriteMakesPrivateFoldersAndFileAndReadsBack) {
    // This mask takes away the owner's write bit too: a folder asked for as 0700 would come out as
    // 0500 and a file asked for as 0600 as 0400. The modes expected below therefore have to be set
    // explicitly after creation.
    const mode_t oldMask = ::umask(0277);  // the modes must not depend on the umask
    const fs::path location = root / "a" / "b" / "state.json";
    StateFile state;
    state.members = {member("m1", "ann")};
    // An EXPECT and not an ASSERT, because an early return would skip the next line and leave the
    // mask, which belongs to the whole process, in force for later tests.
    EXPECT_TRUE(StateFile::write(state, location));
    ::umask(oldMask);

    EXPECT_EQ(modeOf(root / "a"), 0700u);
    EXPECT_EQ(modeOf(root / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(location), 0600u);
    EXPECT_FALSE(fs::exists(root / "a" / "b" / "state.json.tmp"));
    EXPECT_EQ(readFile(location), state.encode());
    EXPECT_EQ(StateFile::read(location), state);
}

TEST_F(StateFileOnDisk, WriteLeavesAnExistingFolderAloneAndReplacesALeftover) {
    // Gives the folder mode 0750, which differs from the 0700 used for new folders, so a write
    // that tightened an existing folder would be noticed.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path location = root / "state.json";
    // The leftover gets mode 0644 below. Finding 0600 on the finished file shows that neither its
    // text nor its mode is carried over into the new state.
    put(root / "state.json.tmp", "half a state from a failed write, longer than the new one will be ...........");
    ::chmod((root / "state.json.tmp").c_str(), 0644);
    // The link made further down points here, so writing through that link would change these
    // bytes.
    const fs::path elsewhere = root / "elsewhere";
    put(elsewhere, "untouched");

    StateFile first;
    first.invites = {fullInvite()};
    ASSERT_TRUE(StateFile::write(first, location));
    EXPECT_EQ(modeOf(root), 0750u);
    EXPECT_EQ(StateFile::read(location), first);
    EXPECT_EQ(modeOf(location), 0600u);

    // A link planted at the temporary name is replaced, not written through.
    fs::create_symlink(elsewhere, root / "state.json.tmp");
    const StateFile second;
    ASSERT_TRUE(StateFile::write(second, location));
    EXPECT_EQ(StateFile::read(location), second);
    EXPECT_EQ(readFile(elsewhere), "untouched");
}

TEST_F(StateFileOnDisk, FailedWriteReportsFailureAndKeepsTheOldFile) {
    StateFile old;
    old.members = {member("m1", "ann")};
    // Differs from old, so a write that got through despite reporting failure would show in the
    // file's bytes.
    StateFile changed = old;
    changed.members[0].trusted = true;

    // Each fails for root as well, at a different step of the write.
    struct Case {
        const char* what;
        fs::path location;  // under the case's own folder
        std::function<void(const fs::path& folder)> arrange;
    };
    // The obstacles are of the wrong kind instead of forbidden, which is why root meets them too.
    // The first blocks the temporary file, the second the creation of the parent folders. The
    // third lets the temporary file be written and fails only at the rename, so it is the case
    // that needs the cleanup.
    const std::vector<Case> cases = {
        {"a folder where the temporary file goes", "state.json",
         [&](const fs::path& folder) {
             // Inside a lambda this ASSERT leaves only the lambda; the loop below carries on with
             // the write.
             ASSERT_TRUE(StateFile::write(old, folder / "state.json"));
             fs::create_directories(folder / "state.json.tmp" / "inside");
         }},
        {"a file where a folder goes", "file/ZORV/state.json",
         [](const fs::path& folder) { put(folder / "file", "x"); }},
        {"a folder with contents where the file goes (the rename fails)", "state.json",
         [](const fs::path& folder) {
             fs::create_directories(folder / "state.json");
             put(folder / "state.json" / "kept", "x");
         }},
    };
    // Every path under `folder` with a file's bytes, or "folder".
    const auto contents = [](const fs::path& folder) {
        // Folders are recorded as well as files, so a stray empty folder or a forgotten temporary
        // file makes the two snapshots differ.
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            found[fs::relative(entry.path(), folder).string()] =
                entry.is_directory() ? "folder" : readFile(entry.path());
        return found;
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A numbered folder per case keeps one obstacle from affecting the next case.
        const fs::path folder = root / std::to_string(i);
        fs::create_directory(folder);
        c.arrange(folder);
        // Taken after arrange, so the obstacle itself belongs to the expected contents.
        const auto before = contents(folder);
        EXPECT_FALSE(StateFile::write(changed, folder / c.location)) << c.what << ": reported as written";
        // Nothing changed, no temporary file left behind.
        EXPECT_EQ(contents(folder), before) << c.what;
    }
}

TEST_F(StateFileOnDisk, FailedWriteInAReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "mode bits do not stop root from writing";
    const fs::path location = root / "state.json";
    StateFile old;
    ASSERT_TRUE(StateFile::write(old, location));
    StateFile changed;
    changed.members = {member("m1", "ann")};
    ::chmod(root.c_str(), 0500);
    // Mode 0500 stops new entries in the folder but not writing to the existing state.json, so a
    // write in place would succeed and be caught here. It is an EXPECT so that the folder's
    // permission is restored on the next line in either case.
    EXPECT_FALSE(StateFile::write(changed, location));
    ::chmod(root.c_str(), 0700);
    EXPECT_EQ(StateFile::read(location), old);
}

TEST_F(StateFileOnDisk, ReadTellsNoFileFromAnUnreadableOne) {
    EXPECT_EQ(StateFile::read(root / "state.json"), std::nullopt);
    // A missing parent folder counts as no file too, just like a missing file in an existing
    // folder.
    EXPECT_EQ(StateFile::read(root / "missing" / "state.json"), std::nullopt);

    fs::create_directory(root / "folder");
    try {
        // Something exists at this path, so returning nullopt would be wrong: a caller would take
        // it for a first start. The error carries the path and the system's reason, here EISDIR.
        StateFile::read(root / "folder");
        ADD_FAILURE() << "a folder was read as a state";
    } catch (const StateFileError& error) {
        EXPECT_EQ(error.value, StateFileError::Case::readFailed);
        EXPECT_EQ(error.message(),
                  "state.json could not be read: " + (root / "folder").string() + ": " + std::strerror(EISDIR) + ".");
    }
}

TEST_F(StateFileOnDisk, LoadStartsEmptyWithoutAFileAndCreatesNothing) {
    // Without a location there is nothing to read, and the default state is returned.
    EXPECT_EQ(StateFile::load(std::nullopt, t0, "github:"), StateFile{});
    const fs::path location = root / "ZORV" / "state.json";
    EXPECT_EQ(StateFile::load(location, t0, "github:"), StateFile{});
    // Loading must not prepare the folder; that is left to the first write.
    EXPECT_FALSE(fs::exists(root / "ZORV"));
}

TEST_F(StateFileOnDisk, LoadMigratesVersionOneAndWritesItBackOnce) {
    const fs::path location = root / "state.json";
    // m1 is already queued for deletion and m2 is revoked, so this covers both special cases of
    // the member migration through a real file.
    put(location, R"({"version": 1, "pendingSecretDeletes": ["github:m1"], "invites": [],
        "members": [{"id": "m1", "email": "a@example.com", "githubLogin": "ann", "tokenHash": "t",
                     "createdAt": "2025-03-01T09:30:00Z"},
                    {"id": "m2", "email": "b@example.com", "githubLogin": "bob", "tokenHash": "t",
                     "createdAt": "2025-03-01T09:30:00Z", "revokedAt": "2025-03-02T09:30:00Z"}]})");
    // Read before loading, so that the comparison below can tell whether the file was replaced.
    const ino_t original = inodeOf(location);

    const StateFile state = StateFile::load(location, t0, "github:");
    EXPECT_EQ(state.version, 2);
    EXPECT_EQ(state.pendingSecretDeletes, (std::vector<std::string>{"github:m1", "github:m2"}));
    EXPECT_EQ(state.members.at(0).githubLogin, "");
    EXPECT_EQ(state.members.at(1).githubLogin, "");
    EXPECT_NE(inodeOf(location), original);  // replaced by rename
    EXPECT_EQ(readFile(location), state.encode());
    EXPECT_EQ(modeOf(location), 0600u);

    // Now at version 2: the next start reads it and writes nothing.
    const ino_t migrated = inodeOf(location);
    // The later time would show if the state were migrated or stamped anew; the result must equal
    // that of the first load.
    EXPECT_EQ(StateFile::load(location, t0 + days{1}, "github:"), state);
    EXPECT_EQ(inodeOf(location), migrated);
}

TEST_F(StateFileOnDisk, LoadWritesVersionOneWithoutDeletesKeyWhenNothingIsPending) {
    const fs::path location = root / "state.json";
    put(location, R"({"version": 1, "invites": [], "members": []})");
    // Equality with the default state includes the version, so the old number 1 has already been
    // raised in what is returned.
    EXPECT_EQ(StateFile::load(location, t0, "github:"), StateFile{});
    EXPECT_EQ(readFile(location), "{\n  \"invites\": [],\n  \"members\": [],\n  \"version\": 2\n}");
}

TEST_F(StateFileOnDisk, LoadUsesALaterVersionUnchangedAndWritesNothing) {
    const fs::path location = root / "state.json";
    // The key "extra" is not kept by the records, so any rewrite would lose it. Finding the same
    // text afterwards shows that nothing was written.
    const std::string text = R"({"version": 3, "extra": true, "invites": [], "members": []})";
    put(location, text);
    const ino_t original = inodeOf(location);
    const StateFile state = StateFile::load(location, t0, "github:");
    EXPECT_EQ(state.version, 3);
    EXPECT_EQ(inodeOf(location), original);
    EXPECT_EQ(readFile(location), text);
}

TEST_F(StateFileOnDisk, LoadKeepsTheMigratedStateWhenTheWriteBackFails) {
    const fs::path location = root / "state.json";
    const std::string text = R"({"version": 1, "invites": [], "members": [{"id": "m1", "email": "a@example.com",
        "githubLogin": "ann", "tokenHash": "t", "createdAt": "2025-03-01T09:30:00Z"}]})";
    put(location, text);
    // A folder with contents cannot be replaced by a temporary file of that name, so reading works
    // and only the write fails.
    fs::create_directories(root / "state.json.tmp" / "inside");  // makes the write-back fail

    const StateFile state = StateFile::load(location, t0, "github:");
    // The failed write does not surface as an error: the caller gets the migrated state, while the
    // file stays at version 1 and is migrated again at the next load.
    EXPECT_EQ(state.version, 2);
    EXPECT_EQ(state.pendingSecretDeletes, (std::vector<std::string>{"github:m1"}));
    EXPECT_EQ(readFile(location), text);
}

TEST_F(StateFileOnDisk, LoadPassesAnUnreadableFileOnAndLeavesIt) {
    const fs::path location = root / "state.json";
    // Several required keys are missing from the member; the one reported is email, so the order
    // in which fields are read is part of what is tested. Version 1 matters as well, since a
    // successful load would have written the file back.
    const std::string text = R"({"version": 1, "invites": [], "members": [{"id": "m1"}]})";
    put(location, text);
    try {
        StateFile::load(location, t0, "github:");
        ADD_FAILURE() << "loaded";
    } catch (const StateFileError& error) {
        EXPECT_EQ(error, StateFileError(StateFileError::Case::missingKey, "members[0].email"));
    }
    EXPECT_EQ(readFile(location), text);
    EXPECT_FALSE(fs::exists(root / "state.json.tmp"));
}

TEST_F(StateFileOnDisk, ALinkToNothingIsAnUnreadableStateAndIsNeverReplaced) {
    // A state kept elsewhere whose disk is not mounted yet: starting empty would lose it at the first change.
    const fs::path location = root / "state.json";
    const fs::path elsewhere = root / "elsewhere" / "state.json";
    fs::create_symlink(elsewhere, location);
    // The system gives ENOENT here just as for a missing file, so the code has to notice that the
    // link itself exists. The message names the link and not its target.
    const std::string expected =
        "state.json could not be read: " + location.string() + ": " + std::strerror(ENOENT) + ".";
    // Reading and loading must fail alike. If load treated the link as no file, it would hand out
    // an empty state.
    for (const auto& attempt : std::vector<std::function<void()>>{[&] { StateFile::read(location); },
                                                                  [&] { StateFile::load(location, t0, "github:"); }}) {
        try {
            attempt();
            ADD_FAILURE() << "a link to nothing was read as no state";
        } catch (const StateFileError& error) {
            EXPECT_EQ(error.value, StateFileError::Case::readFailed);
            EXPECT_EQ(error.message(), expected);
        }
    }
    // The link still has its old target, and neither the target's folder nor a temporary file has
    // been created.
    EXPECT_TRUE(fs::is_symlink(location));
    EXPECT_EQ(fs::read_symlink(location), elsewhere);
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
    EXPECT_FALSE(fs::exists(root / "state.json.tmp"));
}

TEST_F(StateFileOnDisk, AWriteReplacesALinkItselfAndLeavesItsTargetAlone) {
    const fs::path location = root / "state.json";
    const fs::path target = root / "target.json";
    put(target, "kept");
    fs::create_symlink(target, location);
    StateFile state;
    state.members = {member("m1", "ann")};
    // A rename replaces the name at its destination without following a link there, so location
    // becomes a regular file and the target keeps its bytes.
    ASSERT_TRUE(StateFile::write(state, location));
    EXPECT_FALSE(fs::is_symlink(location));
    EXPECT_EQ(StateFile::read(location), state);
    EXPECT_EQ(readFile(target), "kept");
}

TEST(StateFileError, EveryReasonIsOneSentenceEndingInAFullStop) {
    using C = StateFileError::Case;
    // A new reason has to be added to this list by hand to be covered.
    for (const C value : {C::readFailed, C::notJSON, C::missingKey, C::wrongType, C::badTimestamp}) {
        const std::string message =
            StateFileError(value, "invites[0].id", "/home/a/state.json: Permission denied").message();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The detail passed in has no full stop of its own, so the message must supply it.
        EXPECT_EQ(message.rfind("state.json ", 0), 0u) << message;
        EXPECT_EQ(message.back(), '.') << message;
    }
}
