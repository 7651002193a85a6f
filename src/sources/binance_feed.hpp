#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/http_message.hpp"
#include "host/query_string.hpp"
#include "json/value.hpp"

// The timeframes the exchange serves, which are also its own names for them.
extern const std::vector<std::string> BINANCE_INTERVALS;

// The exchange's market-data base URL: VELMORA_BINANCE_URL when set and not empty, else the
// public address; without trailing "/".
std::string binance_base_url();

// Answers the body of one GET on the exchange (a page of klines, the ticker list). Network
// failures and error statuses throw with a description.
using ExchangeFetch = std::function<std::string(const std::string& url)>;
std::string fetch_exchange(const std::string& url, std::string_view user_agent, double timeout);

// Up to `wanted` (1 to 10000) bars of `symbol`, oldest first, each with `buy`, paging backwards
// from `end_ms` (absent: the latest bar). Throws "Unsupported interval" for a timeframe the
// exchange does not serve.
json::Array binance_klines(std::string_view symbol, const std::string& interval, double wanted,
                           std::optional<int64_t> end_ms, const ExchangeFetch& fetch);
json::Array binance_klines(std::string_view symbol, const std::string& interval, double wanted,
                           std::optional<int64_t> end_ms = std::nullopt);

// The crypto history answer {"symbol", "candles"} for the query parameters `symbol`,
// `interval`, `count` and `before`, any timeframe built by resampling.
json::Value binance_history(const QueryString& query, const ExchangeFetch& fetch);

// GET /api/binance: the history answer, or 502 "Live data unavailable: ..." on any failure.
HttpResponse binance_route(const QueryString& query);

// Exchange symbols are upper case letters and digits, at most 20 of them.
std::string clean_exchange_symbol(std::string_view text);
