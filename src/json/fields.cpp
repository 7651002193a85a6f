/*
 * Reads fields of a parsed request body as text and tidies that text. text_of renders any Value
 * kind as a string, and field_text builds on it with a fallback. The other helpers trim blanks,
 * change ASCII case, cut by code points or test for a literal true.
 */
#include "json/fields.hpp"

#include <charconv>

#include "json/number_format.hpp"
#include "json/writer.hpp"

namespace json {

std::string text_of(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "";
    case Kind::Bool:
      return v.as_bool() ? "True" : "False";
    case Kind::Int:
      return format_int(v.as_int());
    case Kind::UInt: {
      char buf[24];
      // Printed directly because format_int takes int64_t, so values above INT64_MAX would not fit
      // it; 24 bytes hold the 20 digits of the largest uint64_t.
      return std::string(buf, std::to_chars(buf, buf + sizeof buf, v.as_uint()).ptr);
    }
    case Kind::Double:
      return format_number(v.as_double());
    case Kind::String:
      return v.as_string();
    case Kind::Raw:
      return v.as_raw().text;
    case Kind::Array:
    case Kind::Object:
      return to_json_lenient(v);
  }
  return "";
}

std::string field_text(const Value& body, std::string_view key, std::string_view fallback) {
  const Value* field = body.find(key);
  if (!field || field->is_null()) return std::string(fallback);
  std::string text = text_of(*field);
  return text.empty() ? std::string(fallback) : text;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string cut_text(std::string_view text, size_t max_length) {
  size_t count = 0, i = 0;
  for (; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are skipped without counting, so the cut falls only before a
    // lead byte: "héllo" cut to 2 stops at the 'l', keeping the 3 bytes of "hé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == max_length) break;
    ++count;
  }
  return std::string(text.substr(0, i));
}

bool is_true_literal(const Value& body, std::string_view key) {
  const Value* field = body.find(key);
  // A text "true" or the number 1 does not count.
  return field && field->is_bool() && field->as_bool();
}

}  // namespace json
