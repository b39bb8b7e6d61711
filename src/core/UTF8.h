#pragma once

#include <string>
#include <string_view>

namespace zorv::UTF8 {

// The bytes as valid UTF-8: every maximal ill-formed subsequence (Unicode's "maximal subpart", the
// rule most decoders follow) becomes one U+FFFD; everything well-formed, NUL included, is kept.
std::string repaired(std::string_view bytes);

}  // namespace zorv::UTF8
