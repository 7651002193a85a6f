#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace json {

// Streaming writer for compact, plain-ASCII JSON. Commas are placed automatically; keys and
// values alternate inside objects. Non-finite numbers throw NonFiniteNumber unless the writer
// was made lenient (the stores keep whatever a request carried).
class Writer {
 public:
  explicit Writer(std::string& out, bool lenient = false) : out_(out), lenient_(lenient) {}

  void null();
  void boolean(bool b);
  void integer(int64_t i);
  void uinteger(uint64_t u);
  void number(double d);
  void string(std::string_view text);
  void key(std::string_view name);
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Splices already-written JSON in as one value.
  void raw(std::string_view json_text);
  void value(const Value& v);

 private:
  void separate();

  std::string& out_;
  bool lenient_;
  bool after_key_ = false;
  // One entry per open container: whether it has received an element yet.
  std::vector<bool> has_element_;
};

// Appends text as a JSON string literal: quotes, escapes, and every non-ASCII character as a
// lower-case \u escape (surrogate pairs above U+FFFF). Malformed UTF-8 becomes U+FFFD.
void append_string(std::string& out, std::string_view text);

// Throws NonFiniteNumber for NaN and the infinities.
void check_finite(double d);

// The whole value as compact JSON text.
std::string to_json(const Value& v);
// As to_json, but NaN and the infinities are written as NaN, Infinity and -Infinity.
std::string to_json_lenient(const Value& v);

}  // namespace json
