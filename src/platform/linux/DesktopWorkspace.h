#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CommandRunner.h"
#include "Workspace.h"

namespace zorv {

// xdg-open, which finds the desktop's handler (or $BROWSER without a desktop), and the file manager
// over the session bus.
class DesktopWorkspace final : public Workspace {
public:
    // How long xdg-open may take to answer. One still running by then has a handler that runs in the
    // foreground (a mail client outside GNOME and KDE) and took the address.
    static constexpr std::chrono::milliseconds defaultHandlerWait{5000};

    // `environment` is the app's whole environment; xdg-open is looked up on its PATH. Only tests
    // shorten the wait.
    explicit DesktopWorkspace(CommandEnvironment environment,
                              std::chrono::milliseconds handlerWait = defaultHandlerWait);

    // Starts `xdg-open url` on its own: in a session of its own, with no pipe to this process and
    // outside every process runner, so nothing of ZORV ever ends it, not even its quit. Exit status 0
    // is taken, any other status refused; still running after the wait is taken.
    QCoro::Task<bool> open(std::string url) override;
    // org.freedesktop.FileManager1.ShowItems; when no file manager answers, xdg-open of the file's folder.
    QCoro::Task<void> reveal(std::filesystem::path file) override;

    // The xdg-open that `open` runs; nothing when the PATH has none.
    std::optional<std::string> opener() const;

private:
    CommandEnvironment environment_;
    std::chrono::milliseconds handlerWait_;
};

}  // namespace zorv
