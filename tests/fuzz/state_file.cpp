// StateFile::decode on any bytes: only StateFileError escapes, and whatever it accepts is written and
// read back unchanged, so a state the service once loaded can always be saved and loaded again.

#include <chrono>

#include "FuzzCheck.h"
#include "StateFile.h"

using namespace zorv;
using zorv::fuzz::bytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StateFile state;
    try {
        state = StateFile::decode(bytes(data, size));
    } catch (const StateFileError& error) {
        FUZZ_REQUIRE(!error.message().empty());
        return 0;
    }
    const std::string text = state.encode();
    StateFile again;
    try {
        again = StateFile::decode(text);
    } catch (const StateFileError& error) {
        zorv::fuzz::broken(("its own file is refused: " + error.message()).c_str(), __FILE__, __LINE__);
    }
    FUZZ_REQUIRE(again == state);
    FUZZ_REQUIRE(again.encode() == text);

    // What the service does with it at start: migrate, then write it back for the next start.
    StateFile migrated = state;
    migrated.migrate(std::chrono::sys_seconds{std::chrono::seconds{1'740'821'400}}, "github:");
    FUZZ_REQUIRE(StateFile::decode(migrated.encode()) == migrated);
    return 0;
}
