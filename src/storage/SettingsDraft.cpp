/*
 * Turns a configuration into the text of a form and the form back into a configuration. The
 * constructor prints the numbers and joins the repositories with newlines; resolve starts from a
 * copy of the base configuration, overwrites it with what the form holds, and collects a message
 * for each field it cannot use. Only an empty message list yields Valid.
 */
#include "SettingsDraft.h"

#include "Files.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "UnicodeText.h"

namespace zorv {

namespace {

// Plain decimal digits after trimming, fitting the field; the setting's own range is left to `problems`.
template <class Int>
std::optional<Int> readNumber(std::string_view text) {
    const std::string_view digits = UnicodeText::trimWhitespaceAndNewlines(text);
    if (digits.empty()) return std::nullopt;
    Int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const Int digit = static_cast<Int>(c - '0');
        // Tests before multiplying, so the value never overflows. With a maximum of 65535, a value
        // of 6553 takes the digit 5, since 65530 / 10 is 6553, but not 6, since 65529 / 10 is
        // 6552.
        if (value > (std::numeric_limits<Int>::max() - digit) / 10) return std::nullopt;
        value = static_cast<Int>(value * 10 + digit);
    }
    return value;
}

// Text that does not parse leaves the field at the base configuration's number, so problems() then
// judges that number and not a half-read one.
template <class Int>
void readInto(Int& field, std::string_view text, const std::string& message, std::vector<std::string>& messages) {
    if (const auto value = readNumber<Int>(text))
        field = *value;
    else
        messages.push_back(message);
}

}  // namespace

SettingsDraft::SettingsDraft(const ZORVConfig& config)
    : publicURL(config.publicURL),
      inviteHours(std::to_string(config.inviteHours)),
      maxChangedFiles(std::to_string(config.maxChangedFiles)),
      maxChangedLines(std::to_string(config.maxChangedLines)),
      port(std::to_string(config.port)),
      adminAPI(config.adminAPI),
      adminPort(std::to_string(config.adminPort)),
      ghPath(config.ghPath) {
    for (std::size_t i = 0; i < config.allowedRepositories.size(); ++i) {
        if (i > 0) allowedRepositories += '\n';
        allowedRepositories += config.allowedRepositories[i];
    }
}

bool SettingsDraft::isExecutableFile(const std::string& path) { return Files::isExecutableFile(path); }

SettingsDraft::Outcome SettingsDraft::resolve(const ZORVConfig& base,
                                              const std::function<bool(const std::string&)>& isExecutable) const {
    ZORVConfig c = base;
    std::vector<std::string> messages;
    c.publicURL = std::string(UnicodeText::trimWhitespaceAndNewlines(publicURL));
    c.allowedRepositories = ZORVConfig::repositoryList(allowedRepositories);
    c.ghPath = std::string(UnicodeText::trimWhitespaceAndNewlines(ghPath));
    c.adminAPI = adminAPI;

    readInto(c.port, port, portProblem, messages);
    // With the admin API off, the text of its port is ignored and the base's port stays, so a bad
    // entry there adds no parse message.
    if (adminAPI) readInto(c.adminPort, adminPort, adminPortProblem, messages);
    readInto(c.inviteHours, inviteHours, "Invites must stay valid between 1 and 720 hours.", messages);
    readInto(c.maxChangedFiles, maxChangedFiles, "The most changed files must be a whole number, at least 1.",
             messages);
    readInto(c.maxChangedLines, maxChangedLines, "The most changed lines must be a whole number, at least 1.",
             messages);

    // Range checks run on the filled configuration; a sentence that parsing already added is not
    // listed twice.
    for (auto& problem : c.problems())
        if (std::find(messages.begin(), messages.end(), problem) == messages.end())
            messages.push_back(std::move(problem));
    // An empty path and one that does not start with a slash skip this check.
    if (!c.ghPath.empty() && c.ghPath.front() == '/' && !isExecutable(c.ghPath))
        messages.push_back("There is no program at the gh path. Leave it empty to find gh automatically.");

    if (messages.empty()) return Valid{std::move(c)};
    return Invalid{std::move(messages)};
}

}  // namespace zorv
