#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace indicators {

enum class EntryKind : uint8_t { Number, Boolean, Null };

// One entry per candle, held as two contiguous columns so that the series functions and the
// operators run tight loops. A boolean keeps its 1/0 in `number` and stays a boolean in the
// answer; a null entry's `number` is 0 and never read.
struct Series {
  std::vector<double> number;
  std::vector<EntryKind> kind;

  Series() = default;
  explicit Series(size_t size) : number(size, 0.0), kind(size, EntryKind::Null) {}
  static Series of_numbers(std::vector<double> values);

  size_t size() const { return number.size(); }
  bool is_null(size_t i) const { return kind[i] == EntryKind::Null; }
  bool has_null() const;
  void set_number(size_t i, double v) {
    number[i] = v;
    kind[i] = EntryKind::Number;
  }
  void set_boolean(size_t i, bool b) {
    number[i] = b ? 1.0 : 0.0;
    kind[i] = EntryKind::Boolean;
  }
  void set_null(size_t i) {
    number[i] = 0.0;
    kind[i] = EntryKind::Null;
  }
};

struct Null {
  friend bool operator==(Null, Null) { return true; }
};
struct Triple;
struct Function;
using SeriesPtr = std::shared_ptr<const Series>;
using TriplePtr = std::shared_ptr<const Triple>;
using FunctionPtr = std::shared_ptr<const Function>;

// A value of the script language. Series, triples and functions are shared, never copied: the
// price series are read by many expressions of one script.
using Value = std::variant<Null, double, bool, std::string, SeriesPtr, TriplePtr, FunctionPtr>;

struct Triple {
  std::vector<SeriesPtr> members;
};

struct Function {
  std::string name;  // as scripts write it ("ta.sma"), for messages
  std::function<Value(std::span<const Value>)> call;
};

// The names a script sees; the compiler owns it and the evaluator only reads it.
using Environment = std::unordered_map<std::string, Value>;

inline Value series_value(Series s) {
  return std::make_shared<const Series>(std::move(s));
}

// "number", "boolean", "text", "null", "series", "triple" or "function", for messages.
const char* kind_name(const Value& v);

}  // namespace indicators
