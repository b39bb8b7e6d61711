#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zorv::MainBundle {

// This process's executable, as the kernel names it.
std::filesystem::path executable();

// The app bundle the executable lies in (<name>.app/Contents/MacOS/ZORV): its path, or nothing for an
// executable anywhere else, such as the build folder.
std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable);

// A text value of the bundle's Contents/Info.plist; nothing without the file, the key or a text under it.
std::optional<std::string> infoString(const std::filesystem::path& bundle, const std::string& key);

}  // namespace zorv::MainBundle
