#pragma once

#include <string>
#include <vector>

// While one is alive, the fsync and rename calls made on the thread that made it are written down, in
// order, as "fsync PATH" (the file or folder the descriptor is open on) and "rename FROM TO". The calls
// themselves go on to the system unchanged, on every thread and whether or not anything is recording.
class FileCallLog {
public:
    FileCallLog();
    ~FileCallLog();
    FileCallLog(const FileCallLog&) = delete;
    FileCallLog& operator=(const FileCallLog&) = delete;

    const std::vector<std::string>& calls() const { return calls_; }

private:
    std::vector<std::string> calls_;
    std::vector<std::string>* outer_;
};
