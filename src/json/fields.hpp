#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace json {

// A value turned into text the way the front-end's fields are read everywhere: text unchanged,
// integers in decimal, doubles in the answer writer's shortest form, true/false as "True"/"False",
// null as the empty text, arrays and objects as their compact JSON.
std::string text_of(const Value& v);

// The field `key` of an object as text; absent, null or empty gives `fallback`.
std::string field_text(const Value& body, std::string_view key, std::string_view fallback = "");

// Whitespace trimmed from both ends (ASCII blanks, tabs, line ends, form feeds).
std::string_view trim(std::string_view text);

std::string to_lower_ascii(std::string_view text);
std::string to_upper_ascii(std::string_view text);

// Keeps only the characters that `allowed` accepts, then cuts to `max_length` bytes.
template <class Predicate>
std::string keep_chars(std::string_view text, Predicate allowed,
                       size_t max_length = std::string::npos) {
  std::string out;
  for (char c : text) {
    if (out.size() >= max_length) break;
    if (allowed(c)) out.push_back(c);
  }
  return out;
}

// Cuts text to its first `max_length` characters (code points, so UTF-8 is never split).
std::string cut_text(std::string_view text, size_t max_length);

// True when the field is exactly the JSON literal true (confirmations count only then).
bool is_true_literal(const Value& body, std::string_view key);

}  // namespace json
