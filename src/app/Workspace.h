#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "CommandRunner.h"

namespace zorv {

// The desktop's handlers for addresses and files: a mailto address opens a draft in the mail client,
// a file is shown in the file manager. Used on the main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // True when a handler took the address.
    virtual QCoro::Task<bool> open(std::string url) = 0;
    // Shows the file selected in a file-manager window. Never fails.
    virtual QCoro::Task<void> reveal(std::filesystem::path file) = 0;
};

// xdg-open, which finds the desktop's handler (or $BROWSER without a desktop), and the file manager
// over the session bus.
class DesktopWorkspace final : public Workspace {
public:
    // A handler that keeps xdg-open waiting this long is taken as having refused.
    static constexpr std::chrono::seconds openTimeout{30};

    // `environment` is the app's whole environment; xdg-open is looked up on its PATH.
    DesktopWorkspace(std::shared_ptr<CommandRunner> runner, CommandEnvironment environment);

    // Runs `xdg-open url` and waits for it: exit status 0 means the handler took the address.
    QCoro::Task<bool> open(std::string url) override;
    // org.freedesktop.FileManager1.ShowItems; when no file manager answers, xdg-open of the file's folder.
    QCoro::Task<void> reveal(std::filesystem::path file) override;

    // The xdg-open that `open` runs; nothing when the PATH has none.
    std::optional<std::string> opener() const;

private:
    std::shared_ptr<CommandRunner> runner_;
    CommandEnvironment environment_;
};

// The process's environment as a child gets it.
CommandEnvironment currentEnvironment();

}  // namespace zorv
