#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// HTTP dates in the fixed form "Sun, 06 Nov 1994 08:49:37 GMT".
std::string format_http_date(std::time_t t);
// The current time in that form, formatted at most once a second per thread.
const std::string& current_http_date();
std::optional<std::time_t> parse_http_date(std::string_view text);
