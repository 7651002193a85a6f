/*
 * Tests kline paging and the symbol list of the Binance API, with a scripted fetch function passed
 * in place of HTTP. binance_klines asks for pages of at most 1000 bars, newest first. Each
 * following page's endTime is one millisecond before the oldest bar seen so far. It merges the
 * pages into ascending candles with times in seconds. FakeExchange serves minute bars over a fixed
 * span and records each URL, so tests can check the order and the parameters of the requests.
 * Other tests cover overlapping, empty and malformed pages, symbol rows ordered by quote volume,
 * and symbol cleaning.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "sources/binance_feed.hpp"
#include "sources/binance_symbol_search.hpp"

namespace {

constexpr int64_t MINUTE_MS = 60000;

// Builds one row in the kline array layout: open time, then text prices where both high and close
// carry the given close. The close time is one millisecond before the next minute. The "4.0" field
// comes back as the candle's buy value.
std::string kline_json(int64_t open_ms, double close) {
  const std::string c = std::to_string(close);
  return "[" + std::to_string(open_ms) + ",\"1.0\",\"" + c + "\",\"0.5\",\"" + c + "\",\"10.0\"," +
         std::to_string(open_ms + MINUTE_MS - 1) + ",\"0\",5,\"4.0\",\"0\",\"0\"]";
}

// An exchange holding one-minute bars from `first_ms` to `last_ms` with close = minute index;
// it records every URL asked for.
struct FakeExchange {
  int64_t first_ms;
  int64_t last_ms;
  std::vector<std::string> urls;
  int overlap = 0;  // bars each page repeats beyond the requested end

  std::string operator()(const std::string& url) {
    urls.push_back(url);
    // Finds "&name=" and parses the integer after it; name.size() + 2 skips the '&' and the '=',
    // and stoll stops at the next '&'.
    const auto param = [&](const std::string& name) -> std::optional<int64_t> {
      const size_t at = url.find("&" + name + "=");
      if (at == std::string::npos) return std::nullopt;
      return std::stoll(url.substr(at + name.size() + 2));
    };
    const int64_t limit = *param("limit");
    // The page ends at the requested endTime, or at the last bar if none is given, moved later by
    // `overlap` minutes, but never past last_ms.
    const int64_t end = std::min(last_ms, param("endTime").value_or(last_ms) + overlap * MINUTE_MS);
    // Snaps down onto the minute grid that starts at first_ms: with first_ms 20000 and end 150000,
    // newest is 140000.
    int64_t newest = end - (end - first_ms) % MINUTE_MS;
    // At most `limit` bars back, and never before the first bar.
    int64_t oldest = std::max(first_ms, newest - (limit - 1) * MINUTE_MS);
    std::string body = "[";
    for (int64_t t = oldest; t <= newest; t += MINUTE_MS) {
      if (body.size() > 1) body += ",";
      body += kline_json(t, double((t - first_ms) / MINUTE_MS));
    }
    return body + "]";
  }
};

std::vector<int64_t> times_of(const json::Array& candles) {
  std::vector<int64_t> out;
  for (const json::Value& c : candles) out.push_back(c["time"].as_int());
  return out;
}

TEST(BinanceKlines, PagesBackwardsChainingEndTimes) {
  // 10000 minute bars are held; asking for 2500 needs pages of 1000, 1000 and 500.
  const int64_t first = 1'600'000'020'000, last = first + 9999 * MINUTE_MS;
  FakeExchange exchange{first, last, {}};
  const json::Array candles = binance_klines("btc/usdt", "1m", 2500, std::nullopt,
                                             [&](const std::string& u) { return exchange(u); });
  ASSERT_EQ(exchange.urls.size(), 3u);
  EXPECT_NE(exchange.urls[0].find("/api/v3/klines?symbol=BTCUSDT&interval=1m&limit=1000"),
            std::string::npos);
  EXPECT_EQ(exchange.urls[0].find("endTime"), std::string::npos);
  // The first page's oldest bar opens at last minus 999 minutes, so the second endTime is one
  // millisecond before it.
  const int64_t second_end = last - 999 * MINUTE_MS - 1;
  EXPECT_NE(exchange.urls[1].find("&limit=1000&endTime=" + std::to_string(second_end)),
            std::string::npos);
  // The last page asks only for the 500 bars still missing.
  EXPECT_NE(
      exchange.urls[2].find("&limit=500&endTime=" + std::to_string(second_end - 1000 * MINUTE_MS)),
      std::string::npos);
  ASSERT_EQ(candles.size(), 2500u);
  EXPECT_EQ(candles.back()["time"].as_int(), last / 1000);
  EXPECT_EQ(candles.front()["time"].as_int(), last / 1000 - 2499 * 60);
  // Close and high equal the minute index, 9999 for the last bar, and the text prices are written
  // as numbers.
  EXPECT_EQ(to_json(candles.back()), "{\"time\":" + std::to_string(last / 1000) +
                                         ",\"open\":1.0,\"high\":9999.0,\"low\":0.5,"
                                         "\"close\":9999.0,\"volume\":10.0,\"buy\":4.0}");
}

TEST(BinanceKlines, ShortPageEndsPagingAndEndTimeIsPassedOn) {
  const int64_t first = 1'600'000'020'000;
  FakeExchange exchange{first, first + 299 * MINUTE_MS, {}};
  // The given endTime is 5 ms past minute 199, so the page holds minutes 0 to 199. That is 200
  // bars, fewer than the 1000 asked for, and it ends paging after one request.
  const json::Array candles = binance_klines("ETHUSDT", "1m", 2000, first + 199 * MINUTE_MS + 5,
                                             [&](const std::string& u) { return exchange(u); });
  ASSERT_EQ(exchange.urls.size(), 1u);
  EXPECT_NE(exchange.urls[0].find("&endTime=" + std::to_string(first + 199 * MINUTE_MS + 5)),
            std::string::npos);
  EXPECT_EQ(candles.size(), 200u);
}

TEST(BinanceKlines, OverlappingPagesKeepEachBarOnceWithTheNewerValues) {
  const int64_t first = 1'600'000'020'000;
  // An overlap of 1 makes each page reach one bar past its endTime, so consecutive pages share one
  // bar.
  FakeExchange exchange{first, first + 2999 * MINUTE_MS, {}, 1};
  const json::Array candles = binance_klines("BTCUSDT", "1m", 1500, std::nullopt,
                                             [&](const std::string& u) { return exchange(u); });
  const std::vector<int64_t> times = times_of(candles);
  ASSERT_EQ(times.size(), 1499u);  // 1000 + 500 fetched, one repeated
  // Steps of exactly 60 seconds show that the merge left no duplicate and no gap.
  for (size_t i = 1; i < times.size(); ++i) ASSERT_EQ(times[i] - times[i - 1], 60) << i;
}

TEST(BinanceKlines, RepeatedBarTakesTheNewerPagesValuesAtTheOlderPagesPlace) {
  // The newer page holds minutes 1 to 1000; the older page repeats minute 1 with other values
  // and brings minute 0.
  const int64_t t0 = 1'600'000'020'000;
  std::string newer = "[";
  for (int m = 1; m <= 1000; ++m) newer += (m > 1 ? "," : "") + kline_json(t0 + m * MINUTE_MS, m);
  newer += "]";
  // The older page gives minute 1 a close of 99, while the newer page has 1 for it; the newer
  // value must win.
  const std::string older = "[" + kline_json(t0, 0) + "," + kline_json(t0 + MINUTE_MS, 99) + "]";
  std::vector<std::string> pages = {newer, older};
  size_t next = 0;
  const json::Array candles = binance_klines("BTCUSDT", "1m", 1002, std::nullopt,
                                             [&](const std::string&) { return pages.at(next++); });
  ASSERT_EQ(candles.size(), 1001u);
  EXPECT_EQ(candles[0]["time"].as_int(), t0 / 1000);
  EXPECT_EQ(candles[1]["time"].as_int(), (t0 + MINUTE_MS) / 1000);
  EXPECT_EQ(candles[1]["close"], json::Value(1.0));
  EXPECT_EQ(candles[2]["time"].as_int(), (t0 + 2 * MINUTE_MS) / 1000);
}

TEST(BinanceKlines, EmptyFirstPageGivesNoBars) {
  int calls = 0;
  const json::Array candles =
      binance_klines("BTCUSDT", "1h", 500, std::nullopt, [&](const std::string&) {
        ++calls;
        return std::string("[]");
      });
  // An empty first page ends paging at once, without a second request.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(candles.empty());
}

TEST(BinanceKlines, RefusesUnsupportedIntervalsAndMalformedPages) {
  // logic_error is not a runtime_error, so a fetch before the interval check would escape
  // EXPECT_THROW and fail the test.
  const auto never = [](const std::string&) -> std::string { throw std::logic_error("fetched"); };
  EXPECT_THROW(
      {
        try {
          binance_klines("BTCUSDT", "7m", 10, std::nullopt, never);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Unsupported interval");
          throw;
        }
      },
      std::runtime_error);
  // Pages that must throw: an object instead of an array, a row that is too short, a price that is
  // not a number, and an open time given as text.
  for (const char* page : {"{\"code\":-1}", "[[1,\"1\",\"2\"]]",
                           "[[1,\"1\",\"x\",\"1\",\"1\",\"1\",2,\"0\",1,\"1\",\"0\",\"0\"]]",
                           "[[\"1\",\"1\",\"1\",\"1\",\"1\",\"1\",2,\"0\",1,\"1\",\"0\",\"0\"]]"}) {
    EXPECT_THROW(binance_klines("BTCUSDT", "1m", 10, std::nullopt,
                                [&](const std::string&) { return std::string(page); }),
                 std::runtime_error)
        << page;
  }
}

TEST(BinanceSymbolRows, NamesPairsAndOrdersUsdtByVolume) {
  // DEADUSDT with zero volume, the empty and missing symbols and the unparseable volume of XUSDT
  // drop out. USDT pairs come first by volume, then the other rows by volume.
  const json::Array rows = binance_symbol_rows(
      R"([{"symbol":"ETHBTC","quoteVolume":"900.5"},{"symbol":"BTCUSDT","quoteVolume":"100"},)"
      R"({"symbol":"DEADUSDT","quoteVolume":"0.000"},{"symbol":"BTCFDUSD","quoteVolume":"50"},)"
      R"({"symbol":"USDT","quoteVolume":7},{"symbol":"ETHUSDT","quoteVolume":"300"},)"
      R"({"symbol":"","quoteVolume":"5"},{"quoteVolume":"5"},{"symbol":"XUSDT","quoteVolume":"x"}])");
  std::vector<std::string> symbols;
  for (const json::Value& r : rows) symbols.push_back(r["symbol"].as_string());
  EXPECT_EQ(symbols,
            (std::vector<std::string>{"ETHUSDT", "BTCUSDT", "ETHBTC", "BTCFDUSD", "USDT"}));
  EXPECT_EQ(to_json(rows[0]),
            R"({"symbol":"ETHUSDT","name":"ETH / USDT","exchange":"Binance","volume":300.0,)"
            R"("usdt":true})");
  EXPECT_EQ(rows[2]["name"], json::Value("ETH / BTC"));
  EXPECT_EQ(rows[3]["name"], json::Value("BTC / FDUSD"));
  // A symbol that is only "USDT" keeps its bare name and is not marked as a USDT pair.
  EXPECT_EQ(rows[4]["name"], json::Value("USDT"));
  EXPECT_EQ(rows[4]["usdt"], json::Value(false));
}

TEST(ExchangeSymbol, CleanedToLettersAndDigits) {
  EXPECT_EQ(clean_exchange_symbol("btc/usdt"), "BTCUSDT");
  // Characters other than letters and digits are removed, letters are uppercased, and the result
  // is cut to 20 characters.
  EXPECT_EQ(clean_exchange_symbol("a-b_c d" + std::string(40, '9')), "ABCD9999999999999999");
}

}  // namespace
