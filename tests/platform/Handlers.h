#pragma once

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "TemporaryFolder.h"

// Stand-ins for the programs xdg-open hands an address to, and a look at the processes they leave.
namespace handlers {

// A shell script at `file` that runs `body`; made executable.
inline void script(const std::filesystem::path& file, const std::string& body) {
    writeFile(file, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Records its process id in `pidFile` and its first argument in `argumentFile`, then keeps running the
// way a mail client in the foreground does, until the test ends it.
inline std::string staying(const std::filesystem::path& pidFile, const std::filesystem::path& argumentFile) {
    return "printf '%s\\n' \"$1\" >> '" + argumentFile.string() + "'\necho $$ > '" + pidFile.string() +
           "'.tmp && mv '" + pidFile.string() + "'.tmp '" + pidFile.string() + "'\nexec sleep 600";
}

// The process id a staying stand-in wrote; 0 while it has written none.
inline pid_t pidIn(const std::filesystem::path& pidFile) {
    std::ifstream in(pidFile);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

// Alive and not a zombie waiting to be reaped.
inline bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

// Gone altogether: ended and reaped.
inline bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Ends a stand-in by its process id when the test ends.
class Ending {
public:
    explicit Ending(const std::filesystem::path& pidFile) : pidFile_(pidFile) {}
    ~Ending() {
        if (const pid_t pid = pidIn(pidFile_); pid > 0) ::kill(pid, SIGKILL);
    }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;

private:
    std::filesystem::path pidFile_;
};

}  // namespace handlers
