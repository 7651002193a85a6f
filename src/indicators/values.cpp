/*
 * Builds series of plain numbers, tells whether a series holds a null, and names a value's kind
 * for messages; NAMES must follow the order of the Value variant's alternatives.
 */
#include "indicators/values.hpp"

#include <algorithm>

namespace indicators {

Series Series::of_numbers(std::vector<double> values) {
  Series s;
  s.kind.assign(values.size(), EntryKind::Number);
  s.number = std::move(values);
  return s;
}

bool Series::has_null() const {
  return std::find(kind.begin(), kind.end(), EntryKind::Null) != kind.end();
}

const char* kind_name(const Value& v) {
  static constexpr const char* NAMES[] = {"null",   "number", "boolean", "text",
                                          "series", "triple", "function"};
  return NAMES[v.index()];
}

}  // namespace indicators
