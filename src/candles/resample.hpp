#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "json/value.hpp"

// Merges consecutive bars into buckets of `seconds` length, in one pass. A bucket boundary lies at
// every time T where T + offset is a multiple of `seconds` (for whole weeks, T + offset - 4 days,
// so weeks begin on Mondays). A bucket takes the time of its first bar; `buy` is carried only when
// the bucket's first bar has it.
json::Array aggregate_candles(const json::Array& candles, int64_t seconds, int64_t offset = 0);

using FetchOperation = std::function<json::Value(const json::Value& request)>;
using OffsetRule = std::function<int64_t(int64_t bucket_seconds)>;

// Serves any timeframe from a source's native ones: a native timeframe is fetched directly; any
// other is built from the longest native timeframe that divides it, fetching proportionally more
// bars and adding meta.resampledFrom.
json::Value resampled(const json::Value& body, const std::vector<std::string>& natives,
                      const FetchOperation& fetch, const OffsetRule& offset = {});
