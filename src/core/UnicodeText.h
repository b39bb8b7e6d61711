#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorv::UnicodeText {

// Strips white space and line breaks (Unicode's White_Space set: the Zs, Zl and Zp characters, tab to
// carriage return, and U+0085) from both ends. Bytes that are not valid UTF-8 end the strip.
std::string_view trimmed(std::string_view text);

// Splits at every line break (LF, VT, FF, CR, U+0085, U+2028, U+2029) and drops the empty pieces.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

// The bytes as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view bytes);

}  // namespace zorv::UnicodeText
