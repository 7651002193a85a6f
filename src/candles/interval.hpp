#pragma once

#include <cstdint>
#include <string>

#include "json/value.hpp"

// Seconds per unit letter of a timeframe ("m", "h", "d", "w"); there is no month or seconds unit.
int64_t unit_seconds(char unit);

// The one textual form of a timeframe: "7m", "90m", "2h", "1d", "1w". Absent, null, empty, 0 or
// false give "1h". Throws UserError with the timeframe message when the text is not a timeframe.
std::string canonical_interval(const json::Value& value);

int64_t interval_seconds(const json::Value& value);
