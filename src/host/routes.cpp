/*
 * Defines the static GET and POST route tables and the small functions that pick a market-data
 * source from a JSON body's "provider" field. GET entries take the parsed query and the service
 * context; POST entries pair a path with a guard and a function from JSON body to JSON result. An
 * unknown provider throws UserError.
 */
#include "host/routes.hpp"

#include "candles/resample.hpp"
#include "files/csv_export.hpp"
#include "files/json_store.hpp"
#include "files/open_folder.hpp"
#include "files/screenshot.hpp"
#include "files/secrets.hpp"
#include "footprint/footprint_request.hpp"
#include "host/json_response.hpp"
#include "host/service_info.hpp"
#include "host/user_error.hpp"
#include "indicators/indicator_request.hpp"
#include "json/fields.hpp"
#include "remote/kestrion_remote.hpp"
#include "sources/binance_feed.hpp"
#include "sources/binance_symbol_search.hpp"
#include "sources/demo_market.hpp"
#include "sources/mt5_market_data.hpp"
#include "sources/mt5_symbol_search.hpp"
#include "sources/openalgo_market_data.hpp"
#include "sources/openalgo_symbol_search.hpp"
#include "transforms/transform.hpp"

namespace {

// A missing name reaches store_read as an empty string; a UserError becomes a 400 JSON error
// carrying its text, while other exceptions pass on to the caller.
HttpResponse store_route(const QueryString& query) {
  const std::string* name = query.get("name");
  try {
    return json_response(store_read(name ? *name : std::string()));
  } catch (const UserError& e) {
    return json_error(400, e.what());
  }
}

// Lower-cases the field, so "MT5", "Mt5" and "mt5" choose the same source.
std::string provider_of(const json::Value& body) {
  return json::to_lower_ascii(json::text_of(body["provider"]));
}

// Passes MT5's native interval list and its history function to resampled.
json::Value mt5_resampled(const json::Value& body) {
  return resampled(body, mt5_native_intervals(), mt5_history);
}

// Compares the lowered provider with each supported name in turn; an empty or unknown provider
// throws UserError rather than falling back.
json::Value symbol_search(const json::Value& body) {
  const std::string provider = provider_of(body);
  if (provider == "mt5") return mt5_symbol_search(body);
  if (provider == "binance") return binance_symbol_search(body);
  if (provider == "openalgo") return openalgo_symbol_search(body);
  throw UserError("Symbol search ke liye MT5, Crypto ya Indian chuno.");
}

json::Value broker_test(const json::Value& body) {
  const std::string provider = provider_of(body);
  if (provider == "openalgo") return openalgo_test(body);
  if (provider == "mt5") return mt5_test(body);
  throw UserError("Choose Indian Broker Hub or MetaTrader 5.");
}

json::Value broker_history(const json::Value& body) {
  const std::string provider = provider_of(body);
  if (provider == "openalgo") return openalgo_resampled(body);
  if (provider == "mt5") return mt5_resampled(body);
  throw UserError("Unknown broker provider.");
}

json::Value broker_quote(const json::Value& body) {
  const std::string provider = provider_of(body);
  if (provider == "openalgo") return openalgo_quote(body);
  if (provider == "mt5") return mt5_quote(body);
  throw UserError("Unknown broker provider.");
}

// Only openalgo has a multi-quote call; every other provider, MT5 included, throws UserError.
json::Value broker_quotes(const json::Value& body) {
  if (provider_of(body) == "openalgo") return openalgo_quotes(body);
  throw UserError("Multi-quote is available for the Indian Broker Hub.");
}

}  // namespace

// Built once on first call and shared afterwards; /api/secret is the only GET entry naming a
// guard, Guard::Trade.
const std::vector<GetRoute>& get_routes() {
  static const std::vector<GetRoute> routes = {
      {"/api/version", [](auto&, auto&) { return json_response(version_info()); }},
      {"/api/diagnostics",
       [](auto&, auto& context) { return json_response(diagnostics(context)); }},
      {"/download", [](auto&, auto& context) { return download(context); }},
      {"/api/demo", [](auto& query, auto&) { return demo_route(query); }},
      {"/api/store", [](auto& query, auto&) { return store_route(query); }},
      {"/api/brokers", [](auto&, auto&) { return json_response(brokers_info()); }},
      {"/api/secret", [](auto& query, auto&) { return secret_read(query); }, Guard::Trade},
      {"/api/binance", [](auto& query, auto&) { return binance_route(query); }},
  };
  return routes;
}

// Each POST entry names its guard; the four /api/mt5 entries and /api/secret use Guard::Trade, and
// the /api/mt5 entries hold a null function.
const std::vector<PostRoute>& post_routes() {
  static const std::vector<PostRoute> routes = {
      {"/api/screenshot", Guard::Loopback, save_screenshot},
      {"/api/export", Guard::Loopback, export_csv},
      {"/api/store", Guard::Loopback, store_write},
      {"/api/symbols/search", Guard::Loopback, symbol_search},
      {"/api/broker/test", Guard::Loopback, broker_test},
      {"/api/broker/history", Guard::Loopback, broker_history},
      {"/api/broker/quote", Guard::Loopback, broker_quote},
      {"/api/broker/quotes", Guard::Loopback, broker_quotes},
      {"/api/kestrion", Guard::Loopback, kestrion_remote},
      {"/api/mt5/live", Guard::Trade, nullptr},
      {"/api/mt5/order", Guard::Trade, nullptr},
      {"/api/mt5/modify", Guard::Trade, nullptr},
      {"/api/mt5/close", Guard::Trade, nullptr},
      {"/api/open-folder", Guard::Loopback, open_folder},
      {"/api/secret", Guard::Trade, secret_write},
      {"/api/transform", Guard::Loopback, transform_request},
      {"/api/indicator", Guard::Loopback, indicator_request},
      {"/api/footprint", Guard::Loopback, footprint_request},
  };
  return routes;
}
