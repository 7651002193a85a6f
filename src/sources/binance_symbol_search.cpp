/*
 * Builds and searches the exchange's list of trading pairs. load_pairs fetches the 24-hour MINI
 * ticker list and passes the answer text to binance_symbol_rows. That function turns each ticker
 * with a symbol and a positive quote volume into a row, naming it by splitting off a recognised
 * quote currency. binance_symbol_search keeps only the query's letters and digits, gets the rows
 * through cached_symbols under the key "binance" with load_pairs as the loader, and ranks them
 * with rank_symbols.
 */
#include "sources/binance_symbol_search.hpp"

#include <algorithm>

#include "candles/numbers.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/parser.hpp"
#include "sources/binance_feed.hpp"
#include "sources/symbol_search.hpp"

const std::vector<std::string> CRYPTO_QUOTES = {"USDT", "FDUSD", "USDC", "BTC", "ETH",
                                                "BNB",  "EUR",   "TRY",  "BRL", "JPY"};

namespace {

constexpr double LIST_MAX_AGE = 3600;
constexpr double TICKER_TIMEOUT = 15;
constexpr std::string_view LIST_FAILURE = "Crypto symbol list nahi mili (internet check karo): ";

// Quotes are tried in CRYPTO_QUOTES order, and the base must not be empty, so "USDT" alone has no
// quote. "ETHBTC" gives "BTC", and "BNBUSDT" gives "USDT" because USDT is tried first.
std::string quote_of(std::string_view symbol) {
  for (const std::string& quote : CRYPTO_QUOTES)
    if (symbol.size() > quote.size() && symbol.ends_with(quote)) return quote;
  return "";
}

struct Pair {
  json::Value row;
  bool usdt;
  double volume;
};

json::Array load_pairs() {
  std::string body;
  try {
    body = fetch_exchange(binance_base_url() + "/api/v3/ticker/24hr?type=MINI", "Velmora/2.1",
                          TICKER_TIMEOUT);
  } catch (const std::exception& e) {
    // Any fetch failure becomes a UserError: LIST_FAILURE followed by the original message.
    throw UserError(std::string(LIST_FAILURE) + e.what());
  }
  return binance_symbol_rows(body);
}

}  // namespace

json::Array binance_symbol_rows(const std::string& body) {
  const json::Value tickers = json::parse(body);
  if (!tickers.is_array())
    throw UserError(std::string(LIST_FAILURE) + "the exchange sent no list of tickers");
  std::vector<Pair> pairs;
  for (const json::Value& ticker : tickers.as_array()) {
    if (!ticker.is_object()) continue;
    const std::string symbol = json::text_of(ticker["symbol"]);
    const double volume = finite(ticker["quoteVolume"]);
    // Tickers are dropped when they have no symbol or a quote volume that finite() reads as zero
    // or less.
    if (symbol.empty() || volume <= 0) continue;
    const std::string quote = quote_of(symbol);
    // "BNBUSDT" becomes "BNB / USDT"; a symbol with no recognised quote keeps its own text as its
    // name.
    const std::string name =
        quote.empty() ? symbol : symbol.substr(0, symbol.size() - quote.size()) + " / " + quote;
    pairs.push_back({json::Value{{"symbol", symbol},
                                 {"name", name},
                                 {"exchange", "Binance"},
                                 {"volume", volume},
                                 {"usdt", quote == "USDT"}},
                     quote == "USDT", volume});
  }
  // All USDT pairs come before the rest, and each group is ordered by volume, descending. The
  // stable sort keeps ticker order for equal volumes.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    if (a.usdt != b.usdt) return a.usdt;
    return a.volume > b.volume;
  });
  json::Array rows;
  rows.reserve(pairs.size());
  for (Pair& p : pairs) rows.push_back(std::move(p.row));
  return rows;
}

json::Value binance_symbol_search(const json::Value& body) {
  const std::string query = json::keep_chars(
      json::text_of(body["q"]),
      [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      },
      20);
  const SymbolRows rows = cached_symbols("binance", LIST_MAX_AGE, load_pairs);
  return json::Value{{"provider", "binance"}, {"results", rank_symbols(*rows, query, 40, true)}};
}
