#pragma once

#include <string>
#include <string_view>

#include "host/http_message.hpp"

// Every request must come from a page of this service: a Host header, when present, names a
// loopback host (so a rebound DNS name cannot read the API), and a POST's Origin, when present,
// names one too (so another site cannot post into the stores or folders).
bool passes_loopback_guard(const HttpRequest& request);
inline constexpr const char* LOOPBACK_GUARD_MESSAGE =
    "Request sirf Velmora window se chal sakti hai.";

// The stricter test in front of the trading routes: the trade marker, a Host naming
// 127.0.0.1 or localhost, and no foreign Origin.
bool passes_trade_guard(const HttpRequest& request);
inline constexpr const char* TRADE_GUARD_MESSAGE =
    "Trade request sirf Velmora window se chal sakti hai.";

// The host name of a URL, lower-cased, without brackets around IPv6 literals; empty when the
// text has none (as for the origin "null").
std::string url_host_name(std::string_view url);
