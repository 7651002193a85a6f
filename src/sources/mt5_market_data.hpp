#pragma once

#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "mt5/mt5_terminal.hpp"

// The terminal's timeframes: canonical name -> suffix of the library constant TIMEFRAME_...
extern const std::vector<std::pair<std::string, std::string>> MT5_NATIVE;
// The canonical names of MT5_NATIVE, the native set the history route resamples from.
const std::vector<std::string>& mt5_native_intervals();

// The request's `symbol`: "XAUUSD" when absent or empty, trimmed, at most 64 characters.
std::string mt5_requested_symbol(const json::Value& body);

// The entry points below do not take MT5_LOCK: their callers hold it around them and around
// every later library call.

// The library, connected to the terminal named by `terminalPath` (none: the default terminal).
Mt5Terminal& initialise_mt5(const json::Value& body);
// The library's constant for a timeframe of MT5_NATIVE.
int64_t mt5_timeframe(Mt5Terminal& mt5, const json::Value& value);
// The broker's own name for a generic symbol (XAUUSD -> XAUUSDm), selected in the terminal and
// remembered in MT5_SYMBOL_ALIASES.
std::string mt5_resolve_symbol(Mt5Terminal& mt5, const std::string& symbol);

// The broker routes for provider "mt5".
json::Value mt5_test(const json::Value& body);
json::Value mt5_history(const json::Value& body);
json::Value mt5_quote(const json::Value& body);
