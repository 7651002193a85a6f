/*
 * Ranks symbol rows against a query and keeps downloaded symbol lists in a process-wide cache.
 * rank_symbols scores each row with match_score, builds a Match per hit and partially sorts them,
 * so only the best `limit` are ordered. SymbolCache::rows serves a fresh-enough entry under the
 * lock, otherwise runs the loader unlocked and stores its result. cached_symbols binds it to the
 * shared cache and the system clock.
 */
#include "sources/symbol_search.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "json/fields.hpp"

namespace {

struct Match {
  int score;
  bool hidden;
  size_t length;
  size_t position;

  // Tuple order makes a lower score win, then visible rows (hidden false), then shorter symbols,
  // then the earlier row.
  bool operator<(const Match& other) const {
    return std::tie(score, hidden, length, position) <
           std::tie(other.score, other.hidden, other.length, other.position);
  }
};

constexpr int NO_MATCH = -1;

int match_score(std::string_view symbol, std::string_view name, std::string_view query) {
  // Both texts arrive uppercased; e.g. query EUR scores EUR 0, EURUSD 1, XEURX 2, and a row named
  // EURO whose symbol lacks EUR 3.
  if (symbol == query) return 0;
  if (symbol.starts_with(query)) return 1;
  if (symbol.find(query) != std::string_view::npos) return 2;
  if (name.find(query) != std::string_view::npos) return 3;
  return NO_MATCH;
}

json::Array first_rows(const json::Array& rows, size_t limit) {
  const size_t n = std::min(limit, rows.size());
  return json::Array(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

json::Array rank_symbols(const json::Array& rows, std::string_view query, size_t limit,
                         bool keep_order) {
  const std::string wanted = json::to_upper_ascii(json::trim(query));
  if (wanted.empty()) return first_rows(rows, limit);

  std::vector<Match> matches;
  for (size_t i = 0; i < rows.size(); ++i) {
    const json::Value& row = rows[i];
    const std::string symbol = json::to_upper_ascii(json::text_of(row["symbol"]));
    const std::string name = json::to_upper_ascii(json::text_of(row["name"]));
    const int score = match_score(symbol, name, wanted);
    if (score == NO_MATCH) continue;
    const json::Value& visible = row["visible"];
    const bool hidden = !(visible.is_bool() && visible.as_bool());
    // keep_order zeroes the length so ties fall to position alone; hidden is true unless visible
    // is the boolean true.
    matches.push_back({score, hidden, keep_order ? 0 : symbol.size(), i});
  }
  const size_t n = std::min(limit, matches.size());
  // Only the first n places are sorted; the rest are left in unspecified order and discarded.
  std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(n),
                    matches.end());
  json::Array ranked;
  ranked.reserve(n);
  for (size_t k = 0; k < n; ++k) ranked.push_back(rows[matches[k].position]);
  return ranked;
}

SymbolRows SymbolCache::rows(const std::string& key, double max_age_seconds,
                             const SymbolLoader& loader, const WallClock& now) {
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    // The age test is inclusive: with 600 s, an entry stamped at 1000 is served until 1600 and
    // reloaded at 1600.5.
    if (found != entries_.end() && now() - found->second.loaded_at <= max_age_seconds)
      return found->second.rows;
  }
  // The stamp is taken before loading, so a slow load does not extend the list's lifetime.
  const double started = now();
  // If the loader throws, nothing is stored and the exception leaves rows.
  auto loaded = std::make_shared<const json::Array>(loader());
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(key, Entry{started, loaded});
  return loaded;
}

double wall_clock_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

SymbolCache& symbol_cache() {
  static SymbolCache cache;
  return cache;
}

SymbolRows cached_symbols(const std::string& key, double max_age_seconds,
                          const SymbolLoader& loader) {
  return symbol_cache().rows(key, max_age_seconds, loader, wall_clock_seconds);
}
