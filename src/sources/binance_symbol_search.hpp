#pragma once

#include <string>
#include <vector>

#include "json/value.hpp"

// Quote currencies recognised at the end of an exchange symbol, in the order they are tried.
extern const std::vector<std::string> CRYPTO_QUOTES;

// The exchange's trading pairs as symbol rows, from its 24-hour MINI ticker list (`body` is the
// answer text): USDT pairs first, then by quote volume, largest first.
json::Array binance_symbol_rows(const std::string& body);

// POST /api/symbols/search for "binance": the cached pair list ranked against `q`.
json::Value binance_symbol_search(const json::Value& body);
