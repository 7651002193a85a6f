/*
 * Decodes percent-escapes and splits request targets and query strings into a path and name-value
 * pairs kept in arrival order.
 */
#include "host/query_string.hpp"

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// A "%" with two hex digits becomes one byte; anything else is copied as is, so "a%2Fb+c" gives
// "a/b c" with plus_as_space and "%zz" stays "%zz".
std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_as_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() + 0 && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Values are decoded before the emptiness check, so "a=1&b=&c&a=2" keeps ("a","1") and ("a","2"),
// and get("a") returns "1".
QueryString::QueryString(std::string_view query) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;  // "name" without "=" carries no value
    std::string value = percent_decode(part.substr(eq + 1), true);
    if (value.empty()) continue;
    params_.emplace_back(percent_decode(part.substr(0, eq), true), std::move(value));
  }
}

const std::string* QueryString::get(std::string_view name) const {
  for (const auto& [key, value] : params_)
    if (key == name) return &value;
  return nullptr;
}

// The fragment is cut first, so "/x?y=1#f" gives "/x" and "y=1", and a "?" inside the fragment is
// ignored.
std::pair<std::string_view, std::string_view> split_target(std::string_view target) {
  const size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question + 1)};
}
