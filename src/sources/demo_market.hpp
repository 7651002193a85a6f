#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "candles/candle_series.hpp"
#include "host/http_message.hpp"
#include "host/query_string.hpp"

struct MarketProfile {
  const char* code;
  const char* name;
  const char* symbol;  // null: the market code is shown
  const char* icon;
  double base, volatility, spread, floor, min_spread, wave;
  uint64_t seed;
};

// Generator parameters per one-hour bar of the five demo markets.
extern const MarketProfile MARKET_PROFILES[5];

// Looks the market up in upper case; unknown codes fall back to BTCUSDT. Null only via find.
const MarketProfile* find_market(std::string_view code);

// `count` bars whose newest opens one step before the current step boundary. The prices of bar i
// depend only on the market, the step and i.
CandleSeries demo_data(int64_t count = 700, std::string_view market = "BTCUSDT",
                       int64_t step_seconds = 3600);
// `count` bars ending one step before `before`, the newest closing at `anchor` (when positive),
// so older history joins the bars a client already has without a jump.
CandleSeries demo_history_before(std::string_view market, int64_t step_seconds, int64_t before,
                                 int64_t count, double anchor);

// GET /api/demo.
HttpResponse demo_route(const QueryString& query);
