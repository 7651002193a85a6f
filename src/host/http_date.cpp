/*
 * Formats and parses HTTP dates in the fixed GMT form, with a per-thread cache so the current date
 * is formatted at most once per second.
 */
#include "host/http_date.hpp"

#include <cstdio>
#include <cstring>

namespace {
constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

// Uses gmtime_r, so the fields are UTC and no shared static tm is touched; t = 0 gives "Thu, 01
// Jan 1970 00:00:00 GMT", 29 characters, well inside the buffer.
std::string format_http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday],
                tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The returned reference is this thread's cached text: it stays valid, but its contents change at
// a later call on the same thread in a new second.
const std::string& current_http_date() {
  thread_local std::time_t formatted_at = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != formatted_at) {
    text = format_http_date(now);
    formatted_at = now;
  }
  return text;
}

// Only the fixed form with zone GMT is accepted; the weekday name is read but not compared, and a
// second of 60 passes before timegm turns the fields into UTC seconds.
std::optional<std::time_t> parse_http_date(std::string_view text) {
  char day[4] = {}, month[4] = {}, zone[4] = {};
  int mday, year, hour, minute, second;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", day, &mday, month, &year, &hour,
                  &minute, &second, zone) != 8)
    return std::nullopt;
  if (std::strcmp(zone, "GMT") != 0) return std::nullopt;
  int month_index = -1;
  for (int i = 0; i < 12; ++i)
    if (std::strcmp(month, MONTHS[i]) == 0) month_index = i;
  if (month_index < 0 || mday < 1 || mday > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month_index;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}
