/*
 * Tests how the broker hub client cleans input and converts data. It covers the service URL and
 * key checks, symbol and exchange cleaning, and history rows in object or array form turned into
 * uniform bars. It also covers bucket offsets for India time, date ranges taken from the local
 * calendar, and search rows. Bad user input surfaces as UserError with the exact message a user
 * sees.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "host/user_error.hpp"
#include "sources/openalgo_client.hpp"
#include "sources/openalgo_market_data.hpp"
#include "sources/openalgo_symbol_search.hpp"

namespace {

TEST(CleanServiceUrl, AcceptsHttpUrlsAsTyped) {
  // Null or empty gives the default local address; outer spaces and trailing slashes go, while the
  // scheme, host and path keep their case.
  const std::pair<json::Value, std::string> cases[] = {
      {json::Value(), "http://127.0.0.1:5000"},
      {json::Value(""), "http://127.0.0.1:5000"},
      {json::Value("  http://hub.local:5000///  "), "http://hub.local:5000"},
      {json::Value("HTTPS://Hub.Example.com/openalgo/"), "HTTPS://Hub.Example.com/openalgo"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(clean_service_url(given), expected);
}

TEST(CleanServiceUrl, RefusesOtherSchemesMissingHostsAndCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"localhost:5000", "Broker Hub URL must start with http:// or https://"},
      {"ftp://hub.local", "Broker Hub URL must start with http:// or https://"},
      {"http://", "Broker Hub URL must start with http:// or https://"},
      {"   ", "Broker Hub URL must start with http:// or https://"},
      {"http://me:pw@hub.local", "Do not put credentials inside the Broker Hub URL."},
      {"https://me@hub.local", "Do not put credentials inside the Broker Hub URL."},
  };
  for (const auto& [given, message] : cases) {
    try {
      clean_service_url(json::Value(given));
      ADD_FAILURE() << given;
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), message) << given;
    }
  }
}

TEST(OpenalgoPayload, ChecksUrlBeforeKey) {
  try {
    // A bad URL together with a blank key reports the URL message, so the URL is checked first.
    openalgo_payload(json::Value{{"baseUrl", "ftp://x"}, {"apiKey", "  "}});
    FAIL();
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "Broker Hub URL must start with http:// or https://");
  }
  EXPECT_THROW(openalgo_payload(json::Value{{"apiKey", "   "}}), UserError);
  // The key is trimmed and sent under the lower-case field "apikey", with the default base URL.
  const HubAccess access = openalgo_payload(json::Value{{"apiKey", " k1 "}});
  EXPECT_EQ(access.base_url, "http://127.0.0.1:5000");
  EXPECT_EQ(access.payload, (json::Value{{"apikey", "k1"}}));
}

TEST(HubCleaning, SymbolsAndExchanges) {
  // Spaces are removed, '&' is kept, letters are uppercased, and the result is cut to 80
  // characters.
  EXPECT_EQ(clean_hub_symbol(json::Value("nifty 50")), "NIFTY50");
  EXPECT_EQ(clean_hub_symbol(json::Value("M&M")), "M&M");
  EXPECT_EQ(clean_hub_symbol(json::Value(std::string(100, 'a'))), std::string(80, 'A'));
  EXPECT_EQ(clean_hub_exchange(json::Value("nse_fo")), "NSE_FO");
  // Exchanges keep letters, digits and underscores, uppercased and cut to 12 characters.
  EXPECT_EQ(clean_hub_exchange(json::Value("BSE-EQ")), "BSEEQ");
  EXPECT_EQ(clean_hub_exchange(json::Value("ABCDEFGHIJKLMNOP")), "ABCDEFGHIJKL");
}

TEST(HistoryBar, ConvertsObjectsAndArrays) {
  // A millisecond timestamp takes precedence over "time" and becomes seconds. The text close "1.5"
  // is passed through as given, and a missing volume becomes 0.
  const json::Value from_object = openalgo_history_bar(json::Value{{"timestamp", 1700000000000},
                                                                   {"time", 5},
                                                                   {"open", 1},
                                                                   {"high", 2},
                                                                   {"low", 0.5},
                                                                   {"close", "1.5"}});
  EXPECT_EQ(from_object, (json::Value{{"time", 1700000000},
                                      {"open", 1},
                                      {"high", 2},
                                      {"low", 0.5},
                                      {"close", "1.5"},
                                      {"volume", 0}}));
  const json::Value with_time =
      openalgo_history_bar(json::Value{{"time", " 2024-01-05 09:15:00 "}, {"volume", nullptr}});
  EXPECT_EQ(with_time["time"], json::Value("2024-01-05 09:15:00"));
  EXPECT_TRUE(with_time["volume"].is_null());
  EXPECT_TRUE(with_time.contains("volume"));

  // Array order is time, open, high, low, close, volume; a numeric text time becomes an integer.
  const json::Value from_array =
      openalgo_history_bar(json::Value(json::Array{"1700000060", 1, 2, 0, 1.5, 900}));
  EXPECT_EQ(from_array, (json::Value{{"time", 1700000060},
                                     {"open", 1},
                                     {"high", 2},
                                     {"low", 0},
                                     {"close", 1.5},
                                     {"volume", 900}}));
  // Five entries give a volume of 0; four entries, or a value that is not a row, give null.
  EXPECT_EQ(openalgo_history_bar(json::Value(json::Array{1, 2, 3, 4, 5}))["volume"],
            json::Value(0));
  EXPECT_TRUE(openalgo_history_bar(json::Value(json::Array{1, 2, 3, 4})).is_null());
  EXPECT_TRUE(openalgo_history_bar(json::Value("row")).is_null());
}

TEST(IndiaOffset, DaysFromMidnightShorterBucketsFromTheOpen) {
  // Day and week buckets use 19800 s (5 h 30 m), while shorter buckets use -13500 s (3 h 45 m),
  // following the test's split between midnight and the open.
  EXPECT_EQ(india_offset(86400), 19800);
  EXPECT_EQ(india_offset(604800), 19800);
  EXPECT_EQ(india_offset(7200), -13500);
  EXPECT_EQ(india_offset(2700), -13500);
}

class LocalZone : public ::testing::Test {
 protected:
  // Setting TZ alone is not enough; tzset makes the C library reread it. TearDown restores UTC so
  // later tests do not inherit the zone.
  void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  void TearDown() override { use_zone("UTC"); }
};

TEST_F(LocalZone, HistoryDatesFollowTheLocalCalendar) {
  // 2023-11-14 20:00 UTC is already 15 November in India.
  const int64_t instant = 1699992000;
  use_zone("UTC");
  // A 30-day range ends on the instant's local date and starts 30 days before it.
  EXPECT_EQ(history_dates(30, instant),
            std::make_pair(std::string("2023-10-15"), std::string("2023-11-14")));
  use_zone("Asia/Kolkata");
  EXPECT_EQ(history_dates(30, instant),
            std::make_pair(std::string("2023-10-16"), std::string("2023-11-15")));
  EXPECT_EQ(history_dates(1, 951782400).first, "2000-02-28");  // leap-year February
}

TEST_F(LocalZone, HistoryDatesRefuseInstantsOutsideTheCalendar) {
  use_zone("UTC");
  // An instant too large to turn into a calendar date must raise UserError rather than give a
  // wrong date.
  EXPECT_THROW(history_dates(30, INT64_MAX), UserError);
}

TEST(SymbolRow, HubSearchResults) {
  // instrumenttype fills the name when no name is given, and the exchange defaults to NSE. An
  // empty symbol or a value that is not an object gives null.
  EXPECT_EQ(openalgo_symbol_row(json::Value{
                {"symbol", "NIFTY24JANFUT"}, {"instrumenttype", "FUTIDX"}, {"exchange", "NFO"}}),
            (json::Value{{"symbol", "NIFTY24JANFUT"}, {"name", "FUTIDX"}, {"exchange", "NFO"}}));
  EXPECT_EQ(openalgo_symbol_row(json::Value{{"symbol", "TCS"}, {"name", "Tata"}}),
            (json::Value{{"symbol", "TCS"}, {"name", "Tata"}, {"exchange", "NSE"}}));
  EXPECT_EQ(openalgo_symbol_row(json::Value{{"symbol", "X"}})["name"], json::Value(""));
  EXPECT_TRUE(openalgo_symbol_row(json::Value{{"symbol", ""}}).is_null());
  EXPECT_TRUE(openalgo_symbol_row(json::Value(3)).is_null());
}

}  // namespace
