#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::UnicodeText {

// Decodes the UTF-8 character that starts at `at` and moves `at` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF included) gives nullopt and
// moves `at` by one, so a caller walking the text never stalls and never loses a byte.
std::optional<char32_t> decode(std::string_view text, std::size_t& at);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) noexcept;

// White space and line breaks as Unicode counts them: the space separators, tab, line feed, vertical tab,
// form feed, carriage return, next line, and the line and paragraph separators.
bool isWhitespaceOrNewline(char32_t c);

// The tab and the Unicode space separators (U+0020, U+00A0, U+1680, U+2000-U+200A, U+202F, U+205F, U+3000).
bool isSpace(char32_t c);

// The text without white space and line breaks at either end; bytes that are not UTF-8 are kept.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// The text without tabs and space separators at either end. Line breaks and other controls stay.
std::string_view trimSpaces(std::string_view text);

// Splits at every line break (LF, VT, FF, CR, U+0085, U+2028, U+2029) and drops the empty pieces.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

// The bytes as UTF-8 with each maximal ill-formed subsequence replaced by one U+FFFD; NUL bytes stay.
std::string repairedUTF8(std::string_view bytes);

// The first `count` user-perceived characters (extended grapheme clusters) of a UTF-8 text, by ICU's
// character break rules; a text of at most `count` of them comes back whole. A cut never falls inside
// a cluster (an emoji sequence, a flag, a letter with its marks), nor inside a byte sequence. Bytes
// that are not UTF-8 are kept as they are and read as U+FFFD would be.
std::string firstCharacters(std::string_view text, std::size_t count);

// Only A-Z become a-z. Logins, names and GitHub's words are ASCII, and unlike std::tolower this never
// follows the user's locale (in a Turkish one "I" does not lower to "i").
std::string lowercasedASCII(std::string_view text);
// Only a-z become A-Z, for the same reason.
std::string uppercasedASCII(std::string_view text);
// Equal once A-Z are read as a-z; nothing else is folded.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// A-Z and a-z; 0-9 too for the second. Unlike std::isalpha and std::isalnum, never the locale's letters.
constexpr bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isASCIILetterOrDigit(char c) { return isASCIILetter(c) || (c >= '0' && c <= '9'); }

}  // namespace zorv::UnicodeText
