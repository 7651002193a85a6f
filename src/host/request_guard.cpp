/*
 * Checks Host and Origin headers against loopback names so that only requests addressed to this
 * machine reach the routes.
 */
#include "host/request_guard.hpp"

#include "host/app_info.hpp"
#include "json/fields.hpp"

namespace {

bool is_loopback_name(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// The host of a Host header value: "[::1]:8787" -> "::1", "LOCALHOST:1" -> "localhost".
std::string host_header_name(std::string_view value) {
  // Without brackets the name is cut at its last colon, so "localhost:8787" gives "localhost"; a
  // bracketed name followed by anything but ":" yields an empty name, which fails the loopback
  // test.
  value = json::trim(value);
  if (!value.empty() && value.front() == '[') {
    const size_t close = value.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    return json::to_lower_ascii(value.substr(1, close - 1));
  }
  const size_t colon = value.rfind(':');
  return json::to_lower_ascii(colon == std::string_view::npos ? value : value.substr(0, colon));
}

}  // namespace

std::string url_host_name(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string{}
                                           : json::to_lower_ascii(authority.substr(1, close - 1));
  }
  return json::to_lower_ascii(authority.substr(0, authority.find(':')));
}

// A missing Host passes, as does a POST without Origin; an Origin whose host is not loopback,
// including "null", fails.
bool passes_loopback_guard(const HttpRequest& request) {
  if (const std::string* host = request.header("Host"))
    if (!is_loopback_name(host_header_name(*host))) return false;
  if (request.method == "POST")
    if (const std::string* origin = request.header("Origin"))
      if (!is_loopback_name(url_host_name(*origin))) return false;
  return true;
}

bool passes_trade_guard(const HttpRequest& request) {
  const std::string* marker = request.header("X-Velmora");
  if (!marker || *marker != TRADE_MARKER) return false;
  const std::string* host = request.header("Host");
  if (!host) return false;
  const size_t colon = host->rfind(':');
  const std::string host_name =
      json::to_lower_ascii(colon == std::string::npos ? *host : host->substr(0, colon));
  if (host_name != "127.0.0.1" && host_name != "localhost") return false;
  if (const std::string* origin = request.header("Origin")) {
    const std::string origin_host = url_host_name(*origin);
    if (origin_host != "127.0.0.1" && origin_host != "localhost") return false;
  }
  return true;
}
