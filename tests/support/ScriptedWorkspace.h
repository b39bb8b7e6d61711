#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Workspace.h"

// Records what the app asks the desktop to open or show, and answers as told.
class ScriptedWorkspace final : public zorv::Workspace {
public:
    bool opens = true;
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;

    QCoro::Task<bool> open(std::string url) override {
        opened.push_back(std::move(url));
        co_return opens;
    }
    QCoro::Task<void> reveal(std::filesystem::path file) override {
        revealed.push_back(std::move(file));
        co_return;
    }
};
