/*
 * Out-of-line parts of the JSON Value. Checked accessors throw TypeMismatch naming the wanted and
 * actual kinds. Object lookup and update scan the insertion-ordered members one by one. A shared
 * static null lets operator[] hand back a reference for missing fields.
 */
#include "json/value.hpp"

#include <stdexcept>

#include "host/user_error.hpp"

namespace json {

Value::Value(Array a) : v_(std::move(a)) {}
Value::Value(Object o) : v_(std::move(o)) {}
Value::Value(RawJson r) : v_(std::move(r)) {}
Value::Value(std::initializer_list<Member> members) : v_(Object(members)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

const Value& null_value() {
  static const Value null;
  return null;
}

const char* Value::kind_name() const {
  switch (kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "boolean";
    case Kind::Int:
    case Kind::UInt:
      return "integer";
    case Kind::Double:
      return "number";
    case Kind::String:
      return "text";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
    case Kind::Raw:
      return "raw JSON";
  }
  return "value";
}

namespace {
// Builds messages such as "Expected a boolean, got text."
[[noreturn]] void mismatch(const Value& v, const char* wanted) {
  throw TypeMismatch(std::string("Expected ") + wanted + ", got " + v.kind_name() + ".");
}
}  // namespace

bool Value::as_bool() const {
  if (!is_bool()) mismatch(*this, "a boolean");
  return std::get<bool>(v_);
}

int64_t Value::as_int() const {
  if (kind() == Kind::Int) return std::get<int64_t>(v_);
  // A UInt up to INT64_MAX converts exactly; 2^63 and above throw as though not an integer.
  if (kind() == Kind::UInt && std::get<uint64_t>(v_) <= uint64_t(INT64_MAX))
    return int64_t(std::get<uint64_t>(v_));
  mismatch(*this, "an integer");
}

double Value::as_double() const {
  switch (kind()) {
    case Kind::Int:
      return double(std::get<int64_t>(v_));
    case Kind::UInt:
      // Large integers may round here: 2^53 + 1 comes back as 2^53.
      return double(std::get<uint64_t>(v_));
    case Kind::Double:
      return std::get<double>(v_);
    default:
      mismatch(*this, "a number");
  }
}

const std::string& Value::as_string() const {
  if (!is_string()) mismatch(*this, "a text");
  return std::get<std::string>(v_);
}

const Array& Value::as_array() const {
  if (!is_array()) mismatch(*this, "an array");
  return std::get<Array>(v_);
}

Array& Value::as_array() {
  if (!is_array()) mismatch(*this, "an array");
  return std::get<Array>(v_);
}

const Object& Value::as_object() const {
  if (!is_object()) mismatch(*this, "an object");
  return std::get<Object>(v_);
}

Object& Value::as_object() {
  if (!is_object()) mismatch(*this, "an object");
  return std::get<Object>(v_);
}

// Unlike the other accessors, this one and as_uint do not check the kind; std::get throws
// std::bad_variant_access instead of TypeMismatch.
const RawJson& Value::as_raw() const {
  return std::get<RawJson>(v_);
}

const Value* Value::find(std::string_view key) const {
  if (!is_object())
    throw std::runtime_error(std::string("expected a JSON object, got ") + kind_name());
  for (const Member& m : std::get<Object>(v_))
    if (m.key == key) return &m.value;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  // The const search is reused; casting const away is valid because this overload is only reached
  // through a non-const object.
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

const Value& Value::operator[](std::string_view key) const {
  const Value* found = find(key);
  return found ? *found : null_value();
}

Value& Value::set(std::string_view key, Value value) {
  Object& members = as_object();
  for (Member& m : members)
    if (m.key == key) return m.value = std::move(value);
  members.push_back(Member{std::string(key), std::move(value)});
  // This reference can be invalidated by a later insertion into the same object.
  return members.back().value;
}

void Value::push_back(Value value) {
  as_array().push_back(std::move(value));
}

size_t Value::size() const {
  if (is_array()) return std::get<Array>(v_).size();
  if (is_object()) return std::get<Object>(v_).size();
  return 0;
}

bool operator==(const Value& a, const Value& b) {
  // Raw JSON never compares equal, not even to an identical Raw value.
  if (a.kind() == Kind::Raw || b.kind() == Kind::Raw) return false;
  // Variant equality also requires the same alternative, so Int 1 and Double 1.0, or Int 5 and
  // UInt 5, are unequal.
  return a.v_ == b.v_;
}

bool operator==(const Member& a, const Member& b) {
  return a.key == b.key && a.value == b.value;
}

}  // namespace json
