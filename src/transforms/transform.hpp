#pragma once

#include <string_view>

#include "candles/candle_series.hpp"
#include "json/value.hpp"

// A chart redrawn as another chart type, with its meta {boxSize, sourceBars, resultBars}.
struct Transformed {
  CandleSeries candles;
  json::Value meta;
};

// Cleans the raw candles and redraws them as `kind` ("heikin", "renko", "range", "linebreak",
// "kagi", "pnf"; any other name gives the cleaned candles), with the box size from `settings`.
Transformed transform(const json::Value& candles, std::string_view kind,
                      const json::Value& settings);

// POST /api/transform: the body's `candles`, `kind` and `settings`; answers {candles, meta}.
json::Value transform_request(const json::Value& body);
