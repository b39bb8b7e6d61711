/*
 * Drives AdminToken::load through a scripted secret store and checks the token, its reported
 * source and the exact order of store calls. A refused get or first set leads to a delete and a
 * set with a new token; any other error at that stage ends the attempt as unavailable. Once the
 * replacement has begun, whatever goes wrong gives unsaved. The last test ties each source to the
 * notice shown for it.
 */
#include "AdminToken.h"

#include "Secrets.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

using namespace zorv;
using Source = AdminToken::Outcome::Source;

namespace {

// What a store call does: succeed, throw the refusal that load answers by replacing the item, or
// throw one of two other errors that it must not answer that way.
enum class Fault { none, refused, failed, other };

void raise(Fault fault) {
    switch (fault) {
    case Fault::none:
        return;
    case Fault::refused:
        throw SecretStoreError::interactionNotAllowed;
    case Fault::failed:
        throw std::runtime_error("keychain error -25291");
    case Fault::other:
        throw std::runtime_error("unexpected");
    }
}

// Answers each call from its script (the last entry repeats) and records what was asked.
class ScriptedStore final : public SecretStore {
public:
    // The item as the store holds it now; nullopt means there is none, which the cases keep apart
    // from an empty string.
    std::optional<std::string> stored;
    Fault getFault = Fault::none;
    // These scripts must not be empty, because next() reads the front without a check.
    std::deque<Fault> setFaults{Fault::none};
    std::deque<Fault> deleteFaults{Fault::none};

    std::vector<std::string> calls;
    std::vector<std::string> secretsSet;

    std::optional<std::string> get(const std::string& account) override {
        calls.push_back("get " + account);
        raise(getFault);
        return stored;
    }
    void set(const std::string& secret, const std::string& account) override {
        // Recorded before the fault is raised, so a call that throws still shows in the order the
        // cases compare.
        calls.push_back("set " + account);
        // Also kept when the set then throws: the test needs to see a token whose write was
        // refused.
        secretsSet.push_back(secret);
        raise(next(setFaults));
        // Reached only when no fault was raised, so a failed set leaves the earlier item as it
        // was.
        stored = secret;
    }
    void remove(const std::string& account) override {
        calls.push_back("delete " + account);
        raise(next(deleteFaults));
        stored.reset();
    }

private:
    // The last entry is left in place and repeats. With {refused, none} the first set throws and
    // later ones succeed; with {refused} alone every set throws.
    static Fault next(std::deque<Fault>& script) {
        const Fault fault = script.front();
        if (script.size() > 1) script.pop_front();
        return fault;
    }
};

// Checks only the length and the prefix; rfind with position 0 can match only at the start.
bool isAdminToken(const std::string& token) {
    return token.size() == Secrets::secretLength && token.rfind("zorv_adm_", 0) == 0;
}

}  // namespace

TEST(AdminToken, EveryPathOfLoad) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        Fault get;
        std::deque<Fault> set, remove;
        Source source;
        std::vector<std::string> calls;
    };
    const std::string g = "get admin-token", s = "set admin-token", d = "delete admin-token";
    // As an example, "set refused, replaced" finds no item, has its first set refused, deletes,
    // and succeeds with the second set, which gives the calls g, s, d, s. When the delete itself
    // throws, no set follows and the calls end at d.
    const Case cases[] = {
        {"stored", "zorv_adm_kept", Fault::none, {Fault::none}, {Fault::none}, Source::stored, {g}},
        {"missing, created", std::nullopt, Fault::none, {Fault::none}, {Fault::none}, Source::created, {g, s}},
        {"empty item, created", "", Fault::none, {Fault::none}, {Fault::none}, Source::created, {g, s}},
        {"get refused, replaced", "old", Fault::refused, {Fault::none}, {Fault::none}, Source::replaced, {g, d, s}},
        {"set refused, replaced",
         std::nullopt,
         Fault::none,
         {Fault::refused, Fault::none},
         {Fault::none},
         Source::replaced,
         {g, s, d, s}},
        {"set refused twice, unsaved",
         std::nullopt,
         Fault::none,
         {Fault::refused},
         {Fault::none},
         Source::unsaved,
         {g, s, d, s}},
        {"delete refused, unsaved", "old", Fault::refused, {Fault::none}, {Fault::refused}, Source::unsaved, {g, d}},
        {"delete failed, unsaved", "old", Fault::refused, {Fault::none}, {Fault::failed}, Source::unsaved, {g, d}},
        {"replacing set failed, unsaved",
         "old",
         Fault::refused,
         {Fault::failed},
         {Fault::none},
         Source::unsaved,
         {g, d, s}},
        {"get failed, unavailable", "old", Fault::failed, {Fault::none}, {Fault::none}, Source::unavailable, {g}},
        {"get threw anything else, unavailable",
         "old",
         Fault::other,
         {Fault::none},
         {Fault::none},
         Source::unavailable,
         {g}},
        {"set failed, unavailable",
         std::nullopt,
         Fault::none,
         {Fault::failed},
         {Fault::none},
         Source::unavailable,
         {g, s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStore store;
        store.stored = c.stored;
        store.getFault = c.get;
        store.setFaults = c.set;
        store.deleteFaults = c.remove;

        const AdminToken::Outcome outcome = AdminToken::load(store);
        EXPECT_EQ(outcome.source, c.source);
        EXPECT_EQ(store.calls, c.calls);
        if (c.source == Source::stored) {
            EXPECT_EQ(outcome.token, *c.stored);
            // A stored token is handed back as found, so the checks below, meant for newly made
            // tokens, do not apply to it.
            continue;
        }
        EXPECT_TRUE(isAdminToken(outcome.token));
        if (c.stored) {
            EXPECT_NE(outcome.token, *c.stored);
        }
        // The token handed out is the last one written, if any was; one written before a refusal is dropped.
        if (!store.secretsSet.empty()) {
            EXPECT_EQ(outcome.token, store.secretsSet.back());
        }
        // Two sets mean that the first was refused; the second attempt must use a fresh token
        // instead of the refused one.
        if (store.secretsSet.size() == 2) {
            EXPECT_NE(store.secretsSet[0], store.secretsSet[1]);
        }
        const bool kept = c.source == Source::created || c.source == Source::replaced;
        // An empty optional is unequal to any string, so this covers both ways of not being saved:
        // the old item is still there, as after a refused delete, or there is no item at all, as
        // after a second refused set.
        EXPECT_EQ(store.stored == outcome.token, kept);
    }
}

TEST(AdminToken, TheReplacedItemHoldsTheNewToken) {
    ScriptedStore store;
    store.stored = "zorv_adm_old";
    store.getFault = Fault::refused;
    const AdminToken::Outcome outcome = AdminToken::load(store);
    EXPECT_EQ(outcome.source, Source::replaced);
    EXPECT_EQ(store.stored, outcome.token);

    InMemorySecretStore memory;
    const AdminToken::Outcome first = AdminToken::load(memory);
    EXPECT_EQ(first.source, Source::created);
    // The second load finds what the first one saved: the same token, now reported as stored
    // instead of created.
    EXPECT_EQ(AdminToken::load(memory), (AdminToken::Outcome{first.token, Source::stored}));
}

TEST(AdminToken, Notices) {
    const std::pair<Source, std::optional<std::string>> cases[] = {
        {Source::stored, std::nullopt},
        {Source::created, std::nullopt},
        {Source::replaced,
         "The keychain kept ZORV's admin token for an earlier build, so ZORV made a new one. Copy it "
         "again wherever you use it."},
        {Source::unsaved,
         "ZORV could not replace the admin token an earlier build kept in the keychain, so this one "
         "lasts until ZORV quits. In Passwords and Keys, delete the \"" ZORV_BUNDLE_IDENTIFIER
         "\" item named admin-token, then relaunch."},
        {Source::unavailable,
         "The keychain did not hand over ZORV's admin token (it may still be locked), so this one "
         "lasts until ZORV quits. Relaunch ZORV to use the saved one again."},
    };
    for (const auto& [source, notice] : cases) {
        EXPECT_EQ((AdminToken::Outcome{"zorv_adm_x", source}).notice(), notice);
    }
    // The identifier is part of the notice that tells the user which item to delete, so its value
    // is pinned here.
    EXPECT_EQ(std::string(ZORV_BUNDLE_IDENTIFIER), "org.zorv.ZORV");
}
