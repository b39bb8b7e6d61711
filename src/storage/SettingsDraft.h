#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "ZORVConfig.h"

namespace zorv {

// The settings form's copy of a configuration: numbers and the repository list as the owner types them.
struct SettingsDraft {
    struct Valid {
        ZORVConfig config;
        bool operator==(const Valid&) const = default;
    };
    struct Invalid {
        std::vector<std::string> messages;
        bool operator==(const Invalid&) const = default;
    };
    using Outcome = std::variant<Valid, Invalid>;

    static inline const std::string portProblem = "The API port must be between 1024 and 65535.";
    static inline const std::string adminPortProblem = "The admin port must be between 1024 and 65535.";

    std::string publicURL;
    std::string inviteHours;
    std::string allowedRepositories;
    std::string maxChangedFiles;
    std::string maxChangedLines;
    std::string port;
    bool adminAPI = true;
    std::string adminPort;
    std::string ghPath;

    SettingsDraft() = default;
    explicit SettingsDraft(const ZORVConfig& config);

    bool operator==(const SettingsDraft&) const = default;

    // Something is at the path, it is not a folder, and the current user may execute it.
    static bool isExecutableFile(const std::string& path);

    // The configuration to save, built over the one in force, or the messages to show in their order.
    Outcome resolve(const ZORVConfig& base,
                    const std::function<bool(const std::string&)>& isExecutable = isExecutableFile) const;
};

}  // namespace zorv
