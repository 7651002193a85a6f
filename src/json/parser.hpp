#pragma once

#include <string_view>

#include "json/value.hpp"

namespace json {

// Parses UTF-8 JSON text into a Value. Invalid UTF-8, malformed JSON and numbers that do not fit
// (1e400, integers beyond 64 bits) throw JsonSyntaxError with a message for the user. A repeated
// key keeps its first position and takes the later value. Each thread keeps one reusable parser,
// so large bodies do not pay for fresh buffers every time.
Value parse(std::string_view text);

}  // namespace json
