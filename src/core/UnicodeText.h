#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zorv::UnicodeText {

// Decodes the UTF-8 character that starts at `at` and moves `at` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF included) gives nullopt and
// moves `at` by one, so a caller walking the text never stalls and never loses a byte.
std::optional<char32_t> decode(std::string_view text, std::size_t& at);

bool isValidUTF8(std::string_view text);

// White space and line breaks as Unicode counts them: the space separators, tab, line feed, vertical tab,
// form feed, carriage return, next line, and the line and paragraph separators.
bool isWhitespaceOrNewline(char32_t c);

// The text without white space and line breaks at either end; bytes that are not UTF-8 are kept.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

}  // namespace zorv::UnicodeText
