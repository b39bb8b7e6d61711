/*
 * Gives a test a private folder whose lifetime is that of the object owning it.
 */
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "FileText.h"

#include <stdlib.h>

// A fresh folder under the temporary folder, named from `prefix`, removed with everything in it when
// the test ends.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "zorv-app-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
        // mkdtemp overwrites the six X characters in place, so the pattern needs its own writable
        // buffer, which afterwards holds the real path.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::filesystem::filesystem_error("cannot make a temporary folder", pattern,
                                                    std::error_code(errno, std::generic_category()));
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // With two owners, the first one destroyed would delete the folder under the other.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
