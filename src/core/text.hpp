#pragma once
// Text helpers shared by every record: Unicode white-space trimming, the quoted
// form in which messages show names, UTF-8-safe truncation and ASCII case rules.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core::text {

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// `s` without Unicode white space at either end (UTF-8 aware; invalid bytes are kept).
std::string_view trim(std::string_view s);

// True when `s` is empty after trim.
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

// `s` between double quotes with \" \\ \t \r \n \0 escaped by a backslash and
// other unprintable characters written \u{hex}: the form every message uses
// when it names a record ("\"Cash\" already exists").
std::string quoted(std::string_view s);

// The longest prefix of `s` of at most `max_bytes` bytes that does not split a
// UTF-8 sequence.
std::string_view truncate_utf8(std::string_view s, std::size_t max_bytes);

// The number of characters of a UTF-8 text: each byte that does not continue
// a sequence counts one.
std::size_t char_count(std::string_view s);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view s);

// The byte offset of the first ill-formed UTF-8 sequence of `s`, or none.
std::optional<std::size_t> first_bad_utf8(std::string_view s);

// Appends the UTF-8 form of one code point (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);

// `s` as well-formed UTF-8: every ill-formed sequence (its longest ill-formed
// prefix) replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
// Same length and equal byte by byte with ASCII letters compared without case.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// ASCII letters (lower-cased) and digits kept, every other character a
// separator, the remaining pieces joined with single "-" ("Sri Ram & Co." -> "sri-ram-co").
std::string slug(std::string_view s);

}  // namespace core::text
