#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// A broken promise of the reader under test: say which one and abort, so libFuzzer keeps the input.
#define FUZZ_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : ::zorv::fuzz::broken(#condition, __FILE__, __LINE__))

namespace zorv::fuzz {

[[noreturn]] inline void broken(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, condition);
    std::abort();
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zorv::fuzz
