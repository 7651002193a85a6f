/*
 * Turns JSON text into a json::Value tree. simdjson parses the text into its DOM with one parser
 * kept per thread, and convert walks that DOM recursively to build Values. convert_object folds
 * repeated keys so each key appears once. Parse errors become JsonSyntaxError with a short
 * message, and afterwards the parser's buffers are shrunk back if a large body grew them.
 */
#include "json/parser.hpp"

#include <simdjson.h>

#include <string>
#include <unordered_map>

#include "host/user_error.hpp"

namespace json {

namespace {

// Above this many members a hash index finds repeated keys; below it a scan is cheaper.
constexpr size_t INDEXED_OBJECT_SIZE = 16;
// Once a huge body has grown the thread's parser, give the memory back afterwards.
constexpr size_t KEPT_PARSER_CAPACITY = 8 * 1024 * 1024;

// The common error codes get fixed wording; any other code keeps simdjson's own message after the
// prefix.
std::string describe(simdjson::error_code error) {
  switch (error) {
    case simdjson::UTF8_ERROR:
      return "Request body is not valid UTF-8 text.";
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
      return "Invalid JSON: a number is malformed or out of range.";
    case simdjson::DEPTH_ERROR:
      return "Invalid JSON: nesting is too deep.";
    case simdjson::EMPTY:
      return "Invalid JSON: no value.";
    default:
      return std::string("Invalid JSON: ") + simdjson::error_message(error);
  }
}

Value convert(simdjson::dom::element element);

Value convert_object(simdjson::dom::object object) {
  Object members;
  members.reserve(object.size());
  std::unordered_map<std::string_view, size_t> index;
  // Only objects with more than INDEXED_OBJECT_SIZE members get the hash index; smaller ones scan,
  // and both paths choose the same position.
  const bool indexed = object.size() > INDEXED_OBJECT_SIZE;
  for (auto [key, child] : object) {
    size_t position = members.size();
    if (indexed) {
      auto [it, inserted] = index.emplace(key, position);
      // emplace leaves an existing entry alone, so position is the first occurrence's slot: for
      // {"a":1,"b":2,"a":3} the third member overwrites slot 0, giving a:3, b:2.
      position = it->second;
    } else {
      for (size_t i = 0; i < members.size(); ++i)
        if (members[i].key == key) position = i;
    }
    if (position < members.size())
      members[position].value = convert(child);
    else
      members.push_back(Member{std::string(key), convert(child)});
  }
  return Value(std::move(members));
}

Value convert(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT:
      // value_unsafe skips the error check, which is used only after type() has already matched.
      return convert_object(element.get_object().value_unsafe());
    case element_type::ARRAY: {
      simdjson::dom::array array = element.get_array().value_unsafe();
      Array items;
      items.reserve(array.size());
      for (simdjson::dom::element child : array) items.push_back(convert(child));
      return Value(std::move(items));
    }
    case element_type::INT64:
      return Value(int64_t(element.get_int64().value_unsafe()));
    case element_type::UINT64:
      // Integers above INT64_MAX arrive as UINT64 and keep the unsigned kind.
      return Value(static_cast<unsigned long long>(element.get_uint64().value_unsafe()));
    case element_type::DOUBLE:
      return Value(element.get_double().value_unsafe());
    case element_type::STRING:
      return Value(element.get_string().value_unsafe());
    case element_type::BOOL:
      return Value(element.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
      return Value();
  }
  return Value();
}

simdjson::dom::parser& thread_parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

}  // namespace

Value parse(std::string_view text) {
  simdjson::dom::parser& parser = thread_parser();
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  const simdjson::error_code error = parser.parse(padded).get(root);
  if (error) throw JsonSyntaxError(describe(error));
  Value result = convert(root);
  // Runs after convert has copied every key and string into the Value, so the DOM is no longer
  // read; a failed reallocation is ignored.
  if (parser.capacity() > KEPT_PARSER_CAPACITY) {
    const simdjson::error_code shrunk = parser.allocate(KEPT_PARSER_CAPACITY);
    (void)shrunk;
  }
  return result;
}

}  // namespace json
