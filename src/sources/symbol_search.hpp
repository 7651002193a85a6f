#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "json/value.hpp"

// Symbol rows (objects with at least `symbol` and `name`) ranked against a search text: exact
// symbol first, then symbols starting with the text, then symbols containing it, then names
// containing it. Within a group Market-Watch rows (`visible` true) come first, then shorter
// symbols (unless `keep_order`, which keeps the given order), then the given order. An empty
// query answers the first `limit` rows unranked.
json::Array rank_symbols(const json::Array& rows, std::string_view query, size_t limit = 40,
                         bool keep_order = false);

using SymbolRows = std::shared_ptr<const json::Array>;
using SymbolLoader = std::function<json::Array()>;
using WallClock = std::function<double()>;  // seconds since the epoch

// Downloaded symbol lists with the time their load began. Lookups and stores are single locked
// steps; loads run outside the lock, so two requests may both load and the later store wins.
class SymbolCache {
 public:
  // The rows under `key`, loading them first when there are none or they are older than
  // `max_age_seconds`. A loader that throws stores nothing.
  SymbolRows rows(const std::string& key, double max_age_seconds, const SymbolLoader& loader,
                  const WallClock& now);

 private:
  struct Entry {
    double loaded_at;
    SymbolRows rows;
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

double wall_clock_seconds();

// The process-wide SYMBOL_CACHE: the MT5 list ("mt5", 600 s) and the exchange list ("binance",
// 3600 s). It lives as long as the process and is never written anywhere.
SymbolCache& symbol_cache();

SymbolRows cached_symbols(const std::string& key, double max_age_seconds,
                          const SymbolLoader& loader);
