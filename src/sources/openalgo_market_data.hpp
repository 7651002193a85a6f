#pragma once

#include <string>
#include <vector>

#include "json/value.hpp"

// The timeframes the broker hub serves.
extern const std::vector<std::string> OPENALGO_NATIVE;

// The operations behind the broker routes for the provider "openalgo". Each takes the whole
// request body (hub URL and key included) and answers the route's object.
json::Value openalgo_test(const json::Value& body);
json::Value openalgo_history(const json::Value& body);  // a native interval only
json::Value openalgo_resampled(const json::Value& body);
json::Value openalgo_quote(const json::Value& body);
json::Value openalgo_quotes(const json::Value& body);

// One history row of the hub (an object or an array) as a bar; null for rows of other shapes.
json::Value openalgo_history_bar(const json::Value& row);
// The bucket grid shift for the Indian market: days and weeks from midnight India time, shorter
// buckets on a grid through the 09:15 open.
int64_t india_offset(int64_t bucket_seconds);
// The local calendar dates (start, end) of a history request as ISO texts.
std::pair<std::string, std::string> history_dates(int64_t days, int64_t before);
