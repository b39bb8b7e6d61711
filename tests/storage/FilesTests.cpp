#include "Files.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileCallLog.h"
#include "TemporaryFolder.h"

using namespace zorv;
namespace fs = std::filesystem;

// A power cut after the rename must find the new bytes on disk, so the temporary file is flushed before
// it; the rename itself is lasting only once the folder is flushed after it.
TEST(FilesReplaceAtomically, FlushesTheNewFileThenRenamesThenFlushesTheFolder) {
    const TemporaryFolder scratch("zorv-files");
    const fs::path folder = fs::canonical(scratch.path());
    const fs::path file = folder / "state.json";
    const fs::path temporary = folder / "state.json.tmp";

    std::vector<std::string> calls;
    int result = -1;
    {
        const FileCallLog log;
        result = Files::replaceAtomically(file, "new", temporary, 0600);
        calls = log.calls();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + temporary.string(),
                                               "rename " + temporary.string() + " " + file.string(),
                                               "fsync " + folder.string()}));
}
