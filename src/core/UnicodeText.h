#pragma once

#include <string_view>

namespace zorv::UnicodeText {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes) noexcept;

// Removes the tab and every Unicode space separator (U+0020, U+00A0, U+1680, U+2000-U+200A, U+202F,
// U+205F, U+3000) at both ends. Line breaks and other controls stay.
std::string_view trimSpaces(std::string_view text) noexcept;

}  // namespace zorv::UnicodeText
