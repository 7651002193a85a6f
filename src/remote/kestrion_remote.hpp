#pragma once

#include <cstddef>

#include "json/value.hpp"

// The most candles sent to the trend service in one request.
inline constexpr size_t KESTRION_BARS = 5000;

// POST /api/kestrion: sends the last KESTRION_BARS of the request's cleaned candles to the
// remote trend service and answers its plots and signals lined up with those candles.
json::Value kestrion_remote(const json::Value& body);

// Shifts plot entries and signal indices of a trend answer by `offset` candles: `offset` nulls
// in front of every `values` and `colors` array, `offset` added to every numeric index.
void line_up_trend(json::Value& answer, size_t offset);
