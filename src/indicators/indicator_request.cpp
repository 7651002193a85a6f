/*
 * Answers an indicator request: missing candles count as an empty array, and normalised candles go
 * with the script text to compile_indicator.
 */
#include "indicators/indicator_request.hpp"

#include "candles/normalise.hpp"
#include "host/user_error.hpp"
#include "indicators/script_compiler.hpp"
#include "json/fields.hpp"

json::Value indicator_request(const json::Value& body) {
  const json::Value* raw = body.find("candles");
  const CandleSeries candles = normalise_candles(raw ? *raw : json::Value::array());
  if (candles.empty()) throw UserError("Load chart data before running an indicator.");
  return indicators::compile_indicator(json::text_of(body["script"]), candles);
}
