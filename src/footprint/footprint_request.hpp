#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"

// The accepted footprint intervals, exactly as written ("1H" and "60m" are refused).
extern const std::vector<std::pair<std::string_view, int64_t>> FOOTPRINT_SECONDS;

// POST /api/footprint: footprint bars from MT5 ticks (provider "mt5") or estimated from posted
// 1-minute candles (every other provider), with meta telling how the volume was obtained.
json::Value footprint_request(const json::Value& body);

// The MT5 path: ticks of the last `bars` bars from the terminal, real trade volume with the
// ticks' buy/sell flags when the symbol has it, else one unit per quote tick with tick-rule sides.
// `row` <= 0 picks the row size automatically.
json::Value mt5_footprint(const json::Value& body, int64_t seconds, size_t bars, double row);
