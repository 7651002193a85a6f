#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "host/user_error.hpp"
#include "json/number_format.hpp"

namespace json {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, uint32_t unit) {
  char buf[6] = {
      '\\',          'u', HEX[(unit >> 12) & 15], HEX[(unit >> 8) & 15], HEX[(unit >> 4) & 15],
      HEX[unit & 15]};
  out.append(buf, 6);
}

void append_code_point(std::string& out, uint32_t cp) {
  // Below 0x10000 one escape suffices; U+1F600 minus 0x10000 is 0xF600, giving the high half
  // 0xD83D and the low half 0xDE00.
  if (cp < 0x10000) return append_u_escape(out, cp);
  cp -= 0x10000;
  append_u_escape(out, 0xD800 + (cp >> 10));
  append_u_escape(out, 0xDC00 + (cp & 0x3FF));
}

// Decodes one UTF-8 sequence starting at text[i]; returns its length, or 0 when malformed.
size_t decode_utf8(std::string_view text, size_t i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  uint32_t minimum;
  // Leads 0xF5 and above pass this test and fall into the three-byte branch, where the lead > 0xF4
  // check below rejects them.
  if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  else if (lead >= 0xE0)
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  else if (lead >= 0xC2 && lead < 0xE0)
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  else
    return 0;
  if (lead > 0xF4 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogate halves are refused; E0 80 80 decodes to 0,
  // below the 0x800 minimum.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    size_t plain = i;
    while (plain < text.size() && !needs_escape(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text.data() + i, plain - i);
    if (plain == text.size()) break;
    i = plain;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      uint32_t cp = 0;
      const size_t length = decode_utf8(text, i, cp);
      append_code_point(out, length ? cp : 0xFFFD);
      // A malformed byte is replaced on its own and skipped, so decoding resumes at the very next
      // byte.
      i += length ? length : 1;
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default:
        append_u_escape(out, c);
    }
    ++i;
  }
  out.push_back('"');
}

void check_finite(double d) {
  if (!std::isfinite(d))
    throw NonFiniteNumber("Out of range float values are not JSON compliant: " + format_number(d));
}

void Writer::separate() {
  // A value right after a key takes no comma, because the key already wrote one before itself if
  // needed.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // No comma is written at top level.
  if (has_element_.empty()) return;
  if (has_element_.back()) out_.push_back(',');
  has_element_.back() = true;
}

void Writer::null() {
  separate();
  out_.append("null");
}

void Writer::boolean(bool b) {
  separate();
  out_.append(b ? "true" : "false");
}

void Writer::integer(int64_t i) {
  separate();
  append_int(out_, i);
}

void Writer::uinteger(uint64_t u) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
}

void Writer::number(double d) {
  separate();
  if (std::isfinite(d)) return append_double(out_, d);
  // By the time this throws, separate() has already appended any comma to out_.
  if (!lenient_) check_finite(d);
  out_.append(std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity");
}

void Writer::string(std::string_view text) {
  separate();
  append_string(out_, text);
}

void Writer::key(std::string_view name) {
  separate();
  append_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  has_element_.push_back(false);
}

void Writer::end_object() {
  // No separate() call here: begin_object already counted this container as an element of its
  // parent.
  out_.push_back('}');
  has_element_.pop_back();
}

void Writer::begin_array() {
  separate();
  out_.push_back('[');
  has_element_.push_back(false);
}

void Writer::end_array() {
  out_.push_back(']');
  has_element_.pop_back();
}

void Writer::raw(std::string_view json_text) {
  separate();
  out_.append(json_text);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return null();
    case Kind::Bool:
      return boolean(v.as_bool());
    case Kind::Int:
      return integer(v.as_int());
    case Kind::UInt:
      return uinteger(v.as_uint());
    case Kind::Double:
      return number(v.as_double());
    case Kind::String:
      return string(v.as_string());
    case Kind::Raw:
      return raw(v.as_raw().text);
    case Kind::Array:
      begin_array();
      // Recursion depth follows the Value's nesting.
      for (const Value& item : v.as_array()) value(item);
      return end_array();
    case Kind::Object:
      begin_object();
      for (const Member& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      return end_object();
  }
}

std::string to_json(const Value& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}

std::string to_json_lenient(const Value& v) {
  std::string out;
  Writer(out, true).value(v);
  return out;
}

}  // namespace json
