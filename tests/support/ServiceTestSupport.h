#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ScriptedGitHubClient.h"
#include "SecretStore.h"
#include "SettleTask.h"
#include "ZORVService.h"
#include "FileText.h"
#include "WaitUntil.h"

// A keychain whose deletions can be refused per account and held at a gate until the test opens it.
// Deletions run on the service's queue thread, so everything here is under a lock.
class TestSecretStore final : public zorv::SecretStore {
public:
    std::optional<std::string> get(const std::string&) override { return std::nullopt; }
    void set(const std::string&, const std::string&) override {}
    void remove(const std::string& account) override {
        std::unique_lock guard(lock);
        removals.push_back(account);
        changed.notify_all();
        // Bounded, so a broken build fails instead of hanging.
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return !gated; });
        if (refused.contains(account)) throw zorv::SecretStoreError::interactionNotAllowed;
    }

    void refuse(std::set<std::string> accounts) {
        const std::lock_guard guard(lock);
        refused = std::move(accounts);
    }
    void close() {
        const std::lock_guard guard(lock);
        gated = true;
    }
    void open() {
        const std::lock_guard guard(lock);
        gated = false;
        changed.notify_all();
    }
    std::vector<std::string> removed() const {
        const std::lock_guard guard(lock);
        return removals;
    }
    // Waits on the test's thread (not the event loop) until the queue thread has begun `count` deletions.
    bool waitForRemovals(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return removals.size() >= count; });
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> removals;
    std::set<std::string> refused;
    bool gated = false;
};

// Records every approval; while `holding` it keeps the submission waiting until release().
class RecordingObserver final : public zorv::ApprovalObserver {
public:
    std::vector<zorv::ApprovalEvent> events;
    bool holding = false;

    QCoro::Task<void> approved(zorv::ApprovalEvent event) override {
        events.push_back(std::move(event));
        if (holding) {
            Hold hold{this};
            co_await hold;
        }
    }
    bool isHolding() const { return static_cast<bool>(held); }
    void release() {
        auto handle = std::exchange(held, {});
        if (handle) handle.resume();
    }

private:
    struct Hold {
        RecordingObserver* owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { owner->held = handle; }
        void await_resume() const noexcept {}
    };
    std::coroutine_handle<> held;
};

// For calls that must answer without waiting for anything: a wait is reported as a failure, not a hang.
template <typename T>
auto settleAtOnce(QCoro::Task<T> task) -> decltype(settle(std::move(task))) {
    if (!task.isReady()) {
        ADD_FAILURE() << "the call waits instead of answering at once";
        return {};
    }
    return settle(std::move(task));
}

// The pieces every service test needs: a folder of its own, a clock the test moves, a scripted GitHub,
// a keychain, an audit log and an observer.
class ServiceFixture : public ::testing::Test {
public:
    using Kind = ScriptedGitHubClient::Kind;

    QTemporaryDir folder;
    std::chrono::system_clock::time_point clock =
        std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{9};
    std::shared_ptr<ScriptedGitHubClient> github = std::make_shared<ScriptedGitHubClient>();
    std::shared_ptr<TestSecretStore> store = std::make_shared<TestSecretStore>();
    std::shared_ptr<zorv::MemoryAuditLog> audit = std::make_shared<zorv::MemoryAuditLog>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    const zorv::ClientInfo client{std::string("127.0.0.1"), std::string("203.0.113.9")};

    std::filesystem::path stateFile() const {
        return std::filesystem::path(folder.path().toStdString()) / "ZORV" / "state.json";
    }

    std::shared_ptr<zorv::ZORVService> make(std::optional<std::filesystem::path> location,
                                            zorv::RepositoryPolicy policy = {}) {
        return zorv::ZORVService::create(github, store, std::move(location), std::move(policy), zorv::SizeLimits{},
                                         std::chrono::hours{72}, observer, audit, [this] { return clock; });
    }

    void advance(std::chrono::system_clock::duration by) { clock += by; }

    std::vector<zorv::AuditEntry> entriesOf(const std::string& event) const {
        std::vector<zorv::AuditEntry> out;
        for (const zorv::AuditEntry& entry : audit->entries())
            if (entry.event == event) out.push_back(entry);
        return out;
    }

    std::chrono::sys_seconds seconds() const { return std::chrono::floor<std::chrono::seconds>(clock); }
};

namespace zorv {
// Readable failures for the records tests compare.
inline void PrintTo(const ApproverStatus& status, std::ostream* out) {
    if (const auto* signedIn = std::get_if<ApproverStatus::SignedIn>(&status.value))
        *out << "signedIn(" << signedIn->login << ")";
    else if (std::holds_alternative<ApproverStatus::NotSignedIn>(status.value))
        *out << "notSignedIn";
    else
        *out << "unavailable";
}
inline void PrintTo(const AuditEntry& entry, std::ostream* out) { *out << entry.line(); }
}  // namespace zorv
