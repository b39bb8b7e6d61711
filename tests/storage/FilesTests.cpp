#include "Files.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileCallLog.h"

using namespace zorv;
namespace fs = std::filesystem;

// A power cut after the rename must find the new bytes on disk, so the temporary file is flushed before
// it; the rename itself is lasting only once the folder is flushed after it.
TEST(FilesReplaceAtomically, FlushesTheNewFileThenRenamesThenFlushesTheFolder) {
    std::string pattern = (fs::temp_directory_path() / "zorv-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = fs::canonical(pattern);
    const fs::path file = folder / "state.json";
    const fs::path temporary = folder / "state.json.tmp";

    std::vector<std::string> calls;
    int result = -1;
    {
        const FileCallLog log;
        result = Files::replaceAtomically(file, "new", temporary, 0600);
        calls = log.calls();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + temporary.string(),
                                               "rename " + temporary.string() + " " + file.string(),
                                               "fsync " + folder.string()}));
}
