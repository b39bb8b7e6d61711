#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "AppModel.h"
#include "AppModelBinding.h"
#include "AppShell.h"
#include "ApprovalNotifier.h"
#include "Bundle.h"
#include "DesktopWorkspace.h"
#include "Detach.h"
#include "GitHubCLI.h"
#include "HeadlessShell.h"
#include "InstanceLock.h"
#include "KeychainSecretStore.h"
#include "MailDraftMailer.h"
#include "ProcessRunner.h"
#include "TerminationSignal.h"

// The app as it runs on this desktop: the one place where the model meets the Linux layers.
namespace {

// A text value of the Info.plist's top-level dictionary.
std::optional<std::string> infoText(const std::optional<QVariantMap>& info, const char* key) {
    if (!info) return std::nullopt;
    const QVariant value = info->value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

zorv::AppModel::Environment systemEnvironment() {
    using namespace zorv;
    using Environment = AppModel::Environment;
    using GitHubAccess = AppModel::GitHubAccess;
    Environment environment;
    environment.supportDirectory = AppModel::supportDirectory();
    const Bundle main = Bundle::main();
    if (main.isAppBundle()) {
        environment.bundle = main.path().toStdString();
        environment.build = infoText(main.infoDictionary(), "CFBundleVersion");
    }
    environment.processEnvironment = currentEnvironment();
    environment.workspace = std::make_shared<DesktopWorkspace>(environment.processEnvironment);
    environment.makeSecrets = [] { return std::make_shared<KeychainSecretStore>(ZORV_BUNDLE_IDENTIFIER); };
    environment.makeGitHub = [parent = environment.processEnvironment](const ZORVConfig& config) {
        std::optional<std::string> path;
        if (!config.ghPath.empty()) path = config.ghPath;
        auto cli =
            std::make_shared<GitHubCLI>(std::make_shared<ProcessRunner>(), path, parent, AppModel::gitHubTimeout);
        return GitHubAccess{cli, cli->isAvailable()};
    };
    environment.uptime = [] { return std::chrono::steady_clock::now(); };
    environment.startDetached = [](const std::string& program, const std::vector<std::string>& arguments) {
        QStringList list;
        for (const std::string& argument : arguments) list << QString::fromStdString(argument);
        return QProcess::startDetached(QString::fromStdString(program), list);
    };
    environment.terminate = [] { QCoreApplication::quit(); };
    environment.claimLock = [](const std::filesystem::path& folder, const std::optional<std::string>& build) {
        return InstanceLock::claim(folder / InstanceLock::fileName, build);
    };
    environment.makeObserver = [](bool runsFromBundle) { return std::make_shared<ApprovalNotifier>(runsFromBundle); };
    environment.makeMailer = [](std::shared_ptr<InviteAddress> address, std::shared_ptr<Workspace> workspace) {
        return std::make_shared<MailDraftMailer>(std::move(address), std::move(workspace));
    };
    return environment;
}

}  // namespace

int main(int argc, char** argv) {
    const bool headless = zorv::HeadlessShell::isHeadless();
    // Without a display Qt's default platform cannot start; the offscreen one still has a clipboard.
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZORV"));
    QApplication::setQuitOnLastWindowClosed(false);

    zorv::TerminationSignal termination;
    zorv::AppModel model(systemEnvironment());
    std::unique_ptr<zorv::HeadlessShell> shell;
    std::unique_ptr<zorv::AppModelBinding> views;
    std::unique_ptr<zorv::AppShell> tray;
    if (headless) {
        shell = std::make_unique<zorv::HeadlessShell>(model);
    } else {
        views = std::make_unique<zorv::AppModelBinding>(model);
        tray = std::make_unique<zorv::AppShell>(*views);
        tray->launch();
    }

    // Once the event loop runs, so every step of the start can await.
    QTimer::singleShot(0, &model, [&model] { zorv::detach(model.start()); });
    const int status = app.exec();
    // The children of runs still going (gh) would outlive the app, and their time-outs with it: they get
    // SIGTERM, and SIGKILL after the kill delay. xdg-open is none of them: the handler it started is left
    // running. A start-up still reading state.json does not hold the exit up: that read runs on a pool of
    // its own that nothing waits for.
    zorv::ProcessRunner::endRunning();
    return status;
}
