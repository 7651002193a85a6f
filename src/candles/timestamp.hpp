#pragma once

#include "json/value.hpp"

// A source's time stamp as integer seconds: numbers (and digit-only text) above 1e10 are taken
// as milliseconds. Anything else comes back as trimmed text (a date-time, "-5", "1.5").
json::Value timestamp_value(const json::Value& value);
