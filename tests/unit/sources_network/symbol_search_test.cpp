/*
 * Tests symbol search. rank_symbols orders rows for a trimmed, case-insensitive query as exact
 * matches, then prefix matches, then substring matches, then name-only matches, and cuts the
 * result to a limit. SymbolCache keeps one loaded row list per key and reloads a list once it is
 * older than the maximum age. The age is measured from a stamp taken on an injected clock before
 * the loader runs.
 */
#include "sources/symbol_search.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

json::Value row(std::string symbol, std::string name = "", json::Value visible = {}) {
  json::Value r{{"symbol", symbol}, {"name", name}};
  // A null `visible` adds no field, so rows without visibility can be tested.
  if (!visible.is_null()) r.set("visible", visible);
  return r;
}

std::vector<std::string> symbols_of(const json::Array& rows) {
  std::vector<std::string> out;
  for (const json::Value& r : rows) out.push_back(r["symbol"].as_string());
  return out;
}

const json::Array TERMINAL = {
    row("EURUSD.x", "Euro vs Dollar", false),
    row("XEURUSD", "", true),
    row("EURUSD", "Euro", false),
    row("GBPUSD", "Pound vs euro", true),
    row("EUR", "", false),
    row("EURJPY", "", true),
    row("USDJPY", "Dollar vs Yen", true),
};

TEST(RankSymbols, GroupsExactPrefixSubstringThenName) {
  // GBPUSD matches only through its name, so it comes last; USDJPY matches nothing and is dropped.
  const json::Array ranked = rank_symbols(TERMINAL, "  eur ");
  // exact; prefix (visible first, then shorter); substring; description.
  EXPECT_EQ(symbols_of(ranked),
            (std::vector<std::string>{"EUR", "EURJPY", "EURUSD", "EURUSD.x", "XEURUSD", "GBPUSD"}));
}

TEST(RankSymbols, KeepOrderIgnoresLengthButNotVisibility) {
  // With keep_order the hidden EURUSD.x keeps its place before EURUSD, but the visible EURJPY
  // still leads the prefix group.
  const json::Array ranked = rank_symbols(TERMINAL, "EUR", 40, true);
  EXPECT_EQ(symbols_of(ranked),
            (std::vector<std::string>{"EUR", "EURJPY", "EURUSD.x", "EURUSD", "XEURUSD", "GBPUSD"}));
}

TEST(RankSymbols, EmptyQueryKeepsGivenOrderUpToLimit) {
  // A blank query filters nothing and returns the first rows as given, up to the limit of 3.
  EXPECT_EQ(symbols_of(rank_symbols(TERMINAL, "   ", 3)),
            (std::vector<std::string>{"EURUSD.x", "XEURUSD", "EURUSD"}));
}

TEST(RankSymbols, CutsToLimitAndDropsNonMatches) {
  json::Array many;
  for (int i = 0; i < 60; ++i) many.push_back(row("BTC" + std::to_string(100 + i)));
  many.push_back(row("ETHUSDT"));
  // Without a limit argument 40 rows are kept out of the 60 matches.
  EXPECT_EQ(rank_symbols(many, "btc").size(), 40u);
  EXPECT_TRUE(rank_symbols(many, "doge").empty());
  // Among BTC100 to BTC159, only BTC100 contains "btc100".
  EXPECT_EQ(symbols_of(rank_symbols(many, "btc100")), std::vector<std::string>{"BTC100"});
}

TEST(RankSymbols, RowsWithoutNameOrNonTextSymbolsStillRank) {
  const json::Array rows = {json::Value{{"symbol", 500}}, json::Value{{"symbol", "A500"}}};
  EXPECT_EQ(rank_symbols(rows, "500").size(), 2u);
  // The number 500 is matched through its text and ranks first as the exact match.
  EXPECT_EQ(rank_symbols(rows, "500")[0]["symbol"], json::Value(500));
}

struct FakeClock {
  double now = 1000.0;
  // The returned function reads `now` on each call, so a test moves time by assigning to `now`.
  WallClock fn() {
    return [this] { return now; };
  }
};

TEST(SymbolCache, ReusesRowsUntilOlderThanMaxAge) {
  SymbolCache cache;
  FakeClock clock;
  int loads = 0;
  const SymbolLoader loader = [&] {
    ++loads;
    return json::Array{row("L" + std::to_string(loads))};
  };
  EXPECT_EQ((*cache.rows("binance", 3600, loader, clock.fn()))[0]["symbol"].as_string(), "L1");
  clock.now += 3600;  // exactly the maximum age: still fresh
  EXPECT_EQ((*cache.rows("binance", 3600, loader, clock.fn()))[0]["symbol"].as_string(), "L1");
  // Half a second past the maximum age forces a reload.
  clock.now += 0.5;
  EXPECT_EQ((*cache.rows("binance", 3600, loader, clock.fn()))[0]["symbol"].as_string(), "L2");
  EXPECT_EQ(loads, 2);
  // Another key has its own entry.
  cache.rows("mt5", 600, loader, clock.fn());
  EXPECT_EQ(loads, 3);
}

TEST(SymbolCache, StampIsTakenBeforeTheLoaderRuns) {
  SymbolCache cache;
  FakeClock clock;
  int loads = 0;
  const SymbolLoader slow_loader = [&] {
    ++loads;
    clock.now += 500;  // the load itself takes 500 s
    return json::Array{};
  };
  cache.rows("mt5", 600, slow_loader, clock.fn());  // stamped at 1000, ends at 1500
  clock.now = 1601;                                 // 601 s after the stamp
  // 601 s after the stamp exceeds the 600 s age, so the list reloads. Stamped at the end of the
  // load (1500), it would still be fresh.
  cache.rows("mt5", 600, slow_loader, clock.fn());
  EXPECT_EQ(loads, 2);
}

TEST(SymbolCache, FailedLoadKeepsTheExpiredEntryAndRetriesNextTime) {
  SymbolCache cache;
  FakeClock clock;
  cache.rows(
      "binance", 10, [] { return json::Array{row("OLD")}; }, clock.fn());
  clock.now += 11;
  const SymbolLoader failing = []() -> json::Array { throw std::runtime_error("down"); };
  // The loader's exception reaches the caller and the expired rows stay cached.
  EXPECT_THROW(cache.rows("binance", 10, failing, clock.fn()), std::runtime_error);
  int loads = 0;
  const auto rows = cache.rows(
      "binance", 10,
      [&] {
        ++loads;
        return json::Array{row("NEW")};
      },
      clock.fn());
  // The next call runs the loader again instead of keeping the failure.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ((*rows)[0]["symbol"].as_string(), "NEW");
}

}  // namespace
