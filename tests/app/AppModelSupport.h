/*
 * Gives tests an AppModel whose surroundings they can steer while it runs. environment() fills the
 * model's hooks with lambdas that read and write the fixture's own fields, so a change to now,
 * uptime or detachedStarts counts from the next call, and the counters record what the model did.
 * make() builds the model, and started() prepares the config and the logins and then runs the
 * start. Since the lambdas hold a pointer to the fixture, it must stay where it is and outlive the
 * model.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

#include "AppModel.h"
#include "ApprovalNotifier.h"
#include "InstanceLock.h"
#include "MailDraftMailer.h"
#include "ScriptedGitHubClient.h"
#include "ScriptedWorkspace.h"
#include "SecretStore.h"
#include "SettleTask.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

// A port nobody listens on right now.
inline std::uint16_t unusedPort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes on return, so the caller can
    // open that port itself.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A keychain that answers only when the test lets it: the start-up then waits at the admin token.
class HeldSecretStore final : public zorv::SecretStore {
public:
    // Blocks the calling thread until release(). The wait gives up lock_ while it sleeps, so
    // release() can take it, and the check of open_ covers both a stray wake-up and a release()
    // that came before the call.
    std::optional<std::string> get(const std::string& account) override {
        std::unique_lock guard(lock_);
        released_.wait(guard, [this] { return open_; });
        return store_.get(account);
    }
    // Neither set() nor remove() waits, so a test can fill the store while get() is still held.
    void set(const std::string& secret, const std::string& account) override { store_.set(secret, account); }
    void remove(const std::string& account) override { store_.remove(account); }

    void release() {
        std::lock_guard guard(lock_);
        // Set under the lock, so a waiter cannot miss it between its check and its sleep. It is
        // not reset, so later calls to get() return without waiting.
        open_ = true;
        released_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable released_;
    bool open_ = false;
    zorv::InMemorySecretStore store_;
};

// An app model over a real service without a state file, a scripted GitHub, an in-memory keychain, a
// scripted workspace and clocks the test moves.
struct ModelFixture {
    TemporaryFolder folder;
    std::shared_ptr<ScriptedGitHubClient> github = std::make_shared<ScriptedGitHubClient>();
    std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>();
    // Null unless a test sets it, which has to happen before the model asks for its secrets. While
    // it is null, makeSecrets gives a plain in-memory store.
    std::shared_ptr<HeldSecretStore> heldKeychain;
    std::chrono::steady_clock::time_point uptime = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    // Midnight UTC on 1 March 2030. It moves only when a test changes it.
    std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2030} / 3 / 1};
    int gitHubClientsMade = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> detached;
    // The answer startDetached gives the model. The call is recorded in detached either way.
    bool detachedStarts = true;
    int terminated = 0;
    // Points back into the fixture through the environment's lambdas, so it has to go before the
    // fields above.
    std::unique_ptr<zorv::AppModel> model;

    std::filesystem::path support() const { return folder / "data" / "ZORV"; }
    std::filesystem::path configFile() const { return support() / "config.json"; }
    std::filesystem::path lockFile() const { return support() / "ZORV.lock"; }

    // The defaults, on ports nobody uses: the admin API on, the public address set.
    static zorv::ZORVConfig config() {
        zorv::ZORVConfig config;
        config.port = unusedPort();
        // The first probe has closed by now, so the system may hand out the same port again. The
        // loop asks until the two differ, because equal ports stop a start that has the admin API
        // on.
        config.adminPort = unusedPort();
        while (config.adminPort == config.port) config.adminPort = unusedPort();
        config.publicURL = "https://zorv.example.net";
        return config;
    }

    zorv::AppModel::Environment environment() {
        zorv::AppModel::Environment environment;
        environment.supportDirectory = support();
        environment.workspace = workspace;
        // The return type is spelled out because the two branches return pointers to different
        // classes.
        environment.makeSecrets = [this]() -> std::shared_ptr<zorv::SecretStore> {
            if (heldKeychain) return heldKeychain;
            return std::make_shared<zorv::InMemorySecretStore>();
        };
        // Counts the calls but hands out the same scripted client, so answers queued on github
        // reach the model.
        environment.makeGitHub = [this](const zorv::ZORVConfig&) {
            ++gitHubClientsMade;
            return zorv::AppModel::GitHubAccess{github, true};
        };
        environment.stateFile = false;
        environment.clipboardDelay = std::chrono::milliseconds(100);
        environment.now = [this] { return now; };
        environment.uptime = [this] { return uptime; };
        environment.startDetached = [this](const std::string& program, const std::vector<std::string>& arguments) {
            detached.emplace_back(program, arguments);
            return detachedStarts;
        };
        environment.terminate = [this] { ++terminated; };
        environment.claimLock = [](const std::filesystem::path& folder, const std::optional<std::string>& build) {
            return zorv::InstanceLock::claim(folder / zorv::InstanceLock::fileName, build);
        };
        environment.makeObserver = [](bool runsFromBundle) {
            return std::make_shared<zorv::ApprovalNotifier>(runsFromBundle);
        };
        environment.makeMailer = [](std::shared_ptr<zorv::InviteAddress> address,
                                    std::shared_ptr<zorv::Workspace> workspace) {
            return std::make_shared<zorv::MailDraftMailer>(std::move(address), std::move(workspace));
        };
        return environment;
    }

    // A second call destroys the earlier model, and references to it become invalid.
    zorv::AppModel& make(zorv::AppModel::Environment env) {
        model = std::make_unique<zorv::AppModel>(std::move(env));
        return *model;
    }
    zorv::AppModel& make() { return make(environment()); }

    // Writes the configuration, answers the approver question ahead and runs the whole start.
    zorv::AppModel& started(const std::optional<zorv::ZORVConfig>& config = ModelFixture::config()) {
        // With nullopt nothing is written, so a config.json the test wrote itself, or its absence,
        // stays as it is.
        if (config) config->save(configFile());
        // Queued before the start, because its closing refresh already asks who is signed in.
        // Eight answers leave some for later refreshes.
        for (int i = 0; i < 8; ++i) github->answerLogin("zorv-approver");
        zorv::AppModel& m = model ? *model : make();
        settle(m.start());
        return m;
    }

    ~ModelFixture() {
        // Comes before the reset, so that a start still blocked in get() can go on while the model
        // is taken down. Releasing twice does no harm.
        if (heldKeychain) heldKeychain->release();
        model.reset();
    }

    // Needs a model, so call it only after make() or started().
    const zorv::Startup::Phase& phase() const { return model->startup()->phase(); }
};
