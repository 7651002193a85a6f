#pragma once

#include "json/value.hpp"

// POST /api/indicator: the body's `candles` (cleaned with normalise_candles) and `script` (as
// text); answers the compiled indicator, or a UserError when no candles remain.
json::Value indicator_request(const json::Value& body);
