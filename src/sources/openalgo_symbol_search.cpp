/*
 * Forwards a cleaned query and an optional exchange to the hub's search endpoint, converts each
 * result into a symbol row and ranks the rows against the query.
 */
#include "sources/openalgo_symbol_search.hpp"

#include "json/fields.hpp"
#include "sources/openalgo_client.hpp"
#include "sources/symbol_search.hpp"

json::Value openalgo_symbol_row(const json::Value& item) {
  if (!item.is_object()) return json::Value();
  const std::string symbol = json::field_text(item, "symbol");
  if (symbol.empty()) return json::Value();
  std::string name = json::field_text(item, "name");
  // The name falls back to the instrument type, so every row carries a name text, possibly empty.
  if (name.empty()) name = json::field_text(item, "instrumenttype");
  return json::Value{
      {"symbol", symbol}, {"name", name}, {"exchange", json::field_text(item, "exchange", "NSE")}};
}

json::Value openalgo_symbol_search(const json::Value& body) {
  const HubAccess access = openalgo_payload(body);
  // The query gets the symbol cleaning and then at most 40 characters; if nothing is left, the
  // answer is empty and the hub is not called.
  const std::string query = json::cut_text(clean_hub_symbol(body["q"]), 40);
  if (query.empty())
    return json::Value{{"provider", "openalgo"}, {"results", json::Value::array()}};

  json::Value payload = access.payload;
  payload.set("query", query);
  const std::string exchange = clean_hub_exchange(body["exchange"]);
  // An exchange is sent only when some of it survives cleaning.
  if (!exchange.empty()) payload.set("exchange", exchange);
  const json::Value result = post_json_url(access.base_url + "/api/v1/search", payload);

  json::Array rows;
  // An answer whose data is not an array gives no rows rather than an error.
  if (result["data"].is_array())
    for (const json::Value& item : result["data"].as_array())
      if (json::Value row = openalgo_symbol_row(item); !row.is_null())
        rows.push_back(std::move(row));
  return json::Value{{"provider", "openalgo"}, {"results", rank_symbols(rows, query)}};
}
