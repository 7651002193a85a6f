#pragma once

#include "json/value.hpp"

// One search result of the broker hub as a symbol row, or null for an element without symbol.
json::Value openalgo_symbol_row(const json::Value& item);

// POST /api/symbols/search for "openalgo": the hub's own search, asked afresh every time.
json::Value openalgo_symbol_search(const json::Value& body);
