/*
 * Holds the rules for invites and the stored state, and moves that state between memory and a JSON
 * file. Loading runs from read through decode and fromJson, where Fields checks each value's
 * presence and type, and then through migrate, whose result is written back if it changed
 * anything. Writing goes the other way, through toJson and encode, to a file replaced atomically.
 * Bad content surfaces as a StateFileError naming the place in the document, while a failed write
 * is only a false return.
 */
#include "StateFile.h"

#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {

using std::chrono::sys_seconds;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------------
// Records

Invite::Status Invite::status(sys_seconds now) const {
    // The order decides when several apply: a redeemed invite that is later revoked reads as
    // revoked, and a redeemed one does not turn expired. Expiry includes its own second, so an
    // invite is no longer pending when now equals expiresAt.
    if (revokedAt) return Status::revoked;
    if (redeemedAt) return Status::redeemed;
    if (now >= expiresAt) return Status::expired;
    return Status::pending;
}

std::string_view Invite::text(Status status) {
    switch (status) {
    case Status::pending:
        return "pending";
    case Status::redeemed:
        return "redeemed";
    case Status::expired:
        return "expired";
    case Status::revoked:
        return "revoked";
    }
    // Reached only by a value outside the enumerators, which a cast could produce.
    return "pending";
}

namespace {

// Each is a whole sentence: start-up shows it after "ZORV could not start: ".
std::string describe(StateFileError::Case value, const std::string& key, const std::string& detail) {
    switch (value) {
    case StateFileError::Case::readFailed:
        return "state.json could not be read: " + detail + ".";
    case StateFileError::Case::notJSON:
        return "state.json is not valid JSON.";
    case StateFileError::Case::missingKey:
        return "state.json lacks the required key \"" + key + "\".";
    case StateFileError::Case::wrongType:
        return "state.json holds a value of the wrong type at \"" + (key.empty() ? "(top level)" : key) + "\".";
    case StateFileError::Case::badTimestamp:
        return "state.json holds a date at \"" + key +
               "\" that is not an ISO 8601 date-time with whole seconds and a time zone.";
    }
    return "state.json is unreadable.";
}

}  // namespace

// The sentence is built from the members because the parameters have been moved from by then.
// Members initialise in the order of their declaration, so text has to be declared after the three
// it reads.
StateFileError::StateFileError(Case value, std::string key, std::string detail)
    : value(value),
      key(std::move(key)),
      detail(std::move(detail)),
      text(describe(this->value, this->key, this->detail)) {}

// ---------------------------------------------------------------------------------------------------------
// Migration

bool StateFile::migrate(sys_seconds now, std::string_view githubAccountPrefix) {
    // Any version above 1 is left untouched, and false tells load that there is nothing to write
    // back.
    if (version > 1) return false;
    // Starts from the deletes already pending, so migration adds to them and loses none.
    std::vector<std::string> deletes = pendingSecretDeletes.value_or(std::vector<std::string>{});
    for (Member& member : members) {
        member.githubLogin.clear();
        std::string account = std::string(githubAccountPrefix) + member.id;
        // Queues the account of every member, revoked ones included, but each name once. With the
        // prefix "p." the member "7" adds "p.7".
        if (std::find(deletes.begin(), deletes.end(), account) == deletes.end()) deletes.push_back(std::move(account));
    }
    for (Invite& invite : invites) {
        // Only invites that still read as pending and name no login are revoked; redeemed and
        // expired ones keep their status.
        if (!invite.githubLogin && invite.status(now) == Invite::Status::pending) invite.revokedAt = now;
    }
    // An empty list is stored as absent, which makes toJson leave the key out.
    pendingSecretDeletes = deletes.empty() ? std::nullopt : std::optional(std::move(deletes));
    version = currentVersion;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// JSON form

namespace {

Json timestamp(sys_seconds time) { return ISO8601::format(time); }

// Optional fields without a value are left out rather than written as null; inviteFrom reads a
// missing key back as absent.
Json inviteJSON(const Invite& invite) {
    Json json = Json::object();
    json["id"] = invite.id;
    json["email"] = invite.email;
    if (invite.githubLogin) json["githubLogin"] = *invite.githubLogin;
    json["secretHash"] = invite.secretHash;
    json["createdAt"] = timestamp(invite.createdAt);
    json["expiresAt"] = timestamp(invite.expiresAt);
    if (invite.redeemedAt) json["redeemedAt"] = timestamp(*invite.redeemedAt);
    if (invite.revokedAt) json["revokedAt"] = timestamp(*invite.revokedAt);
    if (invite.memberID) json["memberID"] = *invite.memberID;
    json["trusted"] = invite.trusted;
    return json;
}

Json memberJSON(const Member& member) {
    Json json = Json::object();
    json["id"] = member.id;
    json["email"] = member.email;
    // Written even when migrate has cleared it, since memberFrom requires the key; an empty string
    // passes there.
    json["githubLogin"] = member.githubLogin;
    json["tokenHash"] = member.tokenHash;
    json["createdAt"] = timestamp(member.createdAt);
    if (member.revokedAt) json["revokedAt"] = timestamp(*member.revokedAt);
    json["trusted"] = member.trusted;
    return json;
}

// Reads the fields of one JSON object; `where` names the object in errors ("invites[3]").
class Fields {
public:
    Fields(const Json& json, std::string where) : json(json), where(std::move(where)) {
        // Checked once here so that the lookups below can rely on an object. The name comes from
        // the member, as the parameter has been moved from.
        if (!json.is_object()) throw StateFileError(StateFileError::Case::wrongType, this->where);
    }

    std::string text(const char* key) const { return asText(required(key), key); }

    std::optional<std::string> optionalText(const char* key) const {
        const Json* value = optional(key);
        return value ? std::optional(asText(*value, key)) : std::nullopt;
    }

    sys_seconds time(const char* key) const { return asTime(required(key), key); }

    std::optional<sys_seconds> optionalTime(const char* key) const {
        const Json* value = optional(key);
        return value ? std::optional(asTime(*value, key)) : std::nullopt;
    }

    // Missing and null read as false, but any other non-boolean, such as the text "true", is an
    // error.
    bool flag(const char* key) const {
        const Json* value = optional(key);
        if (!value) return false;
        if (!value->is_boolean()) throw StateFileError(StateFileError::Case::wrongType, path(key));
        return value->get<bool>();
    }

    std::int64_t integer(const char* key) const {
        const Json& value = required(key);
        // Unsigned numbers count as integers too, so they are handled first. One above
        // 9223372036854775807 does not fit the result and falls through to the error, as does a
        // fraction such as 1.5.
        if (value.is_number_integer() && value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return value.get<std::int64_t>();
        } else if (value.is_number_integer()) {
            return value.get<std::int64_t>();
        }
        throw StateFileError(StateFileError::Case::wrongType, path(key));
    }

    // Returns a reference into the parsed document, so it is usable only while that document
    // lives.
    const Json& array(const char* key) const {
        const Json& value = required(key);
        if (!value.is_array()) throw StateFileError(StateFileError::Case::wrongType, path(key));
        return value;
    }

    const Json* optionalArray(const char* key) const {
        const Json* value = optional(key);
        if (value && !value->is_array()) throw StateFileError(StateFileError::Case::wrongType, path(key));
        return value;
    }

    // Inside "invites[3]" the key "email" becomes "invites[3].email"; at the top level, where the
    // name is empty, the key stands alone.
    std::string path(const std::string& key) const { return where.empty() ? key : where + "." + key; }

private:
    // Unlike optional, this tells the two cases apart: an absent key is missingKey, a null is
    // wrongType.
    const Json& required(const char* key) const {
        const auto found = json.find(key);
        if (found == json.end()) throw StateFileError(StateFileError::Case::missingKey, path(key));
        if (found->is_null()) throw StateFileError(StateFileError::Case::wrongType, path(key));
        return *found;
    }

    // Missing and null both mean absent.
    const Json* optional(const char* key) const {
        const auto found = json.find(key);
        if (found == json.end() || found->is_null()) return nullptr;
        return &*found;
    }

    std::string asText(const Json& value, const char* key) const {
        if (!value.is_string()) throw StateFileError(StateFileError::Case::wrongType, path(key));
        return value.get<std::string>();
    }

    // A value that is no string is wrongType; a string that does not parse as a date is
    // badTimestamp.
    sys_seconds asTime(const Json& value, const char* key) const {
        if (!value.is_string()) throw StateFileError(StateFileError::Case::wrongType, path(key));
        const auto time = ISO8601::parse(value.get_ref<const std::string&>());
        if (!time) throw StateFileError(StateFileError::Case::badTimestamp, path(key));
        return *time;
    }

    // Held by reference, so the JSON value must outlive the reader.
    const Json& json;
    std::string where;
};

// The first field that fails throws, so the caller never gets a partly filled invite.
Invite inviteFrom(const Json& json, std::string where) {
    const Fields fields(json, std::move(where));
    Invite invite;
    invite.id = fields.text("id");
    invite.email = fields.text("email");
    invite.githubLogin = fields.optionalText("githubLogin");
    invite.secretHash = fields.text("secretHash");
    invite.createdAt = fields.time("createdAt");
    invite.expiresAt = fields.time("expiresAt");
    invite.redeemedAt = fields.optionalTime("redeemedAt");
    invite.revokedAt = fields.optionalTime("revokedAt");
    invite.memberID = fields.optionalText("memberID");
    invite.trusted = fields.flag("trusted");
    return invite;
}

Member memberFrom(const Json& json, std::string where) {
    const Fields fields(json, std::move(where));
    Member member;
    member.id = fields.text("id");
    member.email = fields.text("email");
    member.githubLogin = fields.text("githubLogin");
    member.tokenHash = fields.text("tokenHash");
    member.createdAt = fields.time("createdAt");
    member.revokedAt = fields.optionalTime("revokedAt");
    member.trusted = fields.flag("trusted");
    return member;
}

std::string element(const std::string& list, std::size_t index) { return list + "[" + std::to_string(index) + "]"; }

}  // namespace

Json StateFile::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    Json inviteList = Json::array();
    for (const Invite& invite : invites) inviteList.push_back(inviteJSON(invite));
    json["invites"] = std::move(inviteList);
    Json memberList = Json::array();
    for (const Member& member : members) memberList.push_back(memberJSON(member));
    json["members"] = std::move(memberList);
    if (pendingSecretDeletes) json["pendingSecretDeletes"] = *pendingSecretDeletes;
    return json;
}

// Reads the version without judging it; load applies the migration. Keys not looked up here are
// ignored, and toJson will not write them again. Elements are named by their index from zero, so
// the error for a bad second member says "members[1]".
StateFile StateFile::fromJson(const Json& json) {
    const Fields fields(json, "");
    StateFile state;
    state.version = fields.integer("version");
    const Json& inviteList = fields.array("invites");
    for (std::size_t i = 0; i < inviteList.size(); ++i)
        state.invites.push_back(inviteFrom(inviteList[i], element("invites", i)));
    const Json& memberList = fields.array("members");
    for (std::size_t i = 0; i < memberList.size(); ++i)
        state.members.push_back(memberFrom(memberList[i], element("members", i)));
    if (const Json* deletes = fields.optionalArray("pendingSecretDeletes")) {
        std::vector<std::string> accounts;
        for (std::size_t i = 0; i < deletes->size(); ++i) {
            const Json& account = (*deletes)[i];
            if (!account.is_string())
                throw StateFileError(StateFileError::Case::wrongType, element("pendingSecretDeletes", i));
            accounts.push_back(account.get<std::string>());
        }
        state.pendingSecretDeletes = std::move(accounts);
    }
    return state;
}

std::string StateFile::encode() const { return JsonText::pretty(toJson()); }

// Text that is not JSON at all gives notJSON; valid JSON of the wrong shape gets its more precise
// error from fromJson.
StateFile StateFile::decode(std::string_view text) {
    const std::optional<Json> json = JsonText::parse(text);
    if (!json) throw StateFileError(StateFileError::Case::notJSON);
    return fromJson(*json);
}

// ---------------------------------------------------------------------------------------------------------
// The file

namespace {

StateFileError readError(const fs::path& location, int error) {
    return StateFileError(StateFileError::Case::readFailed, {}, location.string() + ": " + std::strerror(error));
}

bool writeAtomically(const fs::path& location, std::string_view bytes) {
    // A bare file name has an empty parent path, so the current folder stands in for it.
    const fs::path folder = location.has_parent_path() ? location.parent_path() : fs::path(".");
    // The folders must exist before the file is written. The modes 0700 and 0600 grant access to
    // the owner alone, as the state holds email addresses and secret hashes.
    if (Files::makeFolders(folder, 0700) != 0) return false;
    return Files::writeAtomically(location, bytes, 0600) == 0;
}

}  // namespace

// Nullopt means only that nothing is at the path. A file that is there but cannot be read or
// decoded throws, so a caller cannot mistake it for a first start.
std::optional<StateFile> StateFile::read(const fs::path& location) {
    std::string bytes;
    if (const int error = Files::readWhole(location, bytes)) {
        // As when a folder on the way is missing, no file can be where a folder on the way is a file.
        // Anything at the path itself is there, though: a link to nothing stands for a state that
        // lives elsewhere, and starting empty would replace the link at the first change.
        struct stat info {};
        if ((error == ENOENT || error == ENOTDIR) && ::lstat(location.c_str(), &info) != 0) return std::nullopt;
        // Uses the error number kept from the read, because lstat may have changed errno since.
        throw readError(location, error);
    }
    return decode(bytes);
}

bool StateFile::write(const StateFile& state, const fs::path& location) {
    std::string bytes;
    // Encoding finishes before the disk is touched, so an exception here leaves the existing file
    // as it was and is reported like a failed write.
    try {
        bytes = state.encode();
    } catch (const std::exception&) {
        return false;
    }
    return writeAtomically(location, bytes);
}

// No location, or nothing at it, gives a default state, and no file is created here. Errors from
// read pass through to the caller, so damaged content is not replaced by an empty state.
StateFile StateFile::load(const std::optional<fs::path>& location, sys_seconds now,
                          std::string_view githubAccountPrefix) {
    if (!location) return StateFile{};
    std::optional<StateFile> state = read(*location);
    if (!state) return StateFile{};
    // A failed write-back is deliberately ignored: the migrated state is used from memory and the next
    // change writes it.
    if (state->migrate(now, githubAccountPrefix)) (void)write(*state, *location);
    // The dereferenced optional is an lvalue, so without the move the whole state would be copied.
    return std::move(*state);
}

}  // namespace zorv
