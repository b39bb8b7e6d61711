#pragma once

#include <filesystem>
#include <string>

#include <QCoro/QCoroTask>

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

}  // namespace zorv
