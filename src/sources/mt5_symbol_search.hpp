#pragma once

#include "json/value.hpp"

// Searches the terminal's symbol list (fetched under MT5_LOCK, kept 600 seconds in the shared
// symbol cache whatever terminal a later request names): {"provider": "mt5", "results": [...]}.
json::Value mt5_symbol_search(const json::Value& body);
