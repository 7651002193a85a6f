#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace json {

class Value;
struct Member;
using Array = std::vector<Value>;
// Objects keep their keys in insertion order: answers list keys in the order operations build them.
using Object = std::vector<Member>;

// Already-serialised JSON text, spliced into an answer unchanged. Hot routes write large candle
// arrays straight from columns into one of these instead of building a tree per candle.
struct RawJson {
  std::string text;
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

enum class Kind : uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object, Raw };

// One JSON value. Integers and doubles stay distinct: a time 1700000000 stays an integer and a
// price written 100.0 stays a double, so both come back out exactly as they went in.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(long i) : v_(int64_t{i}) {}
  Value(long long i) : v_(int64_t{i}) {}
  Value(unsigned u) : v_(int64_t{u}) {}
  Value(unsigned long u) : v_(uint64_t{u}) {}
  Value(unsigned long long u) : v_(uint64_t{u}) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a);
  Value(Object o);
  Value(RawJson r);
  Value(std::initializer_list<Member> members);

  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_number() const { return is_integer() || is_double(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Typed access; a value of another kind throws TypeMismatch (a caller's fault, status 400).
  bool as_bool() const;
  int64_t as_int() const;    // Int, or UInt that fits
  double as_double() const;  // any number
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();
  const RawJson& as_raw() const;
  uint64_t as_uint() const { return std::get<uint64_t>(v_); }

  // Field lookup on an object. Asking a non-object for a field is a server-side mistake in the
  // caller (the body was not the object it expected): it throws a plain runtime_error (500).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The field, or a shared null when absent.
  const Value& operator[](std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Sets a field: replaces the value in place when the key exists, else appends it.
  Value& set(std::string_view key, Value value);
  // Appends to an array.
  void push_back(Value value);

  size_t size() const;  // elements of an array, members of an object, else 0

  // Name of the kind for messages ("array", "object", ...).
  const char* kind_name() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array,
                               Object, RawJson>;
  Storage v_;
};

struct Member {
  std::string key;
  Value value;
};

bool operator==(const Member& a, const Member& b);

const Value& null_value();

}  // namespace json
