/*
 * Wraps every call to the broker hub: request bodies are checked into a base URL and a payload
 * holding the API key, and each call POSTs JSON through post_to_hub, checked_hub_answer and
 * post_json_url in that order. post_to_hub turns a hub it cannot reach into a UserError, and
 * checked_hub_answer does the same for error statuses, non-object answers and answers whose status
 * reads "error". post_json_url then masks the API key in any such message. The symbol and exchange
 * cleaners restrict user text to the characters and lengths the hub calls receive.
 */
#include "sources/openalgo_client.hpp"

#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"

namespace {

constexpr std::string_view DEFAULT_HUB_URL = "http://127.0.0.1:5000";

// Letters of either case, digits and _ . & - survive; clean_hub_symbol uppercases before
// filtering, so lower case never reaches this test from there.
bool symbol_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '&' || c == '-';
}

// Exchanges allow only upper case letters, digits and underscore; unlike symbols, there is no dot,
// ampersand or dash.
bool exchange_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The detail of an error answer: its message, else its error, else the whole object; the
// status line's reason phrase when the body is no JSON object.
std::string rejection_detail(const net::HttpAnswer& answer) {
  try {
    // A body that is not JSON fails here with a UserError, which falls back to the reason phrase.
    const json::Value body = json::parse(answer.text());
    if (!body.is_object()) return answer.reason;
    std::string detail = json::field_text(body, "message");
    if (detail.empty()) detail = json::field_text(body, "error");
    return detail.empty() ? json::text_of(body) : detail;
  } catch (const UserError&) {
    return answer.reason;
  }
}

net::HttpAnswer post_to_hub(const std::string& url, const json::Value& payload, double timeout) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Accept", "application/json"},
                     {"Content-Type", "application/json"},
                     {"User-Agent", "Velmora/2.0"}};
  request.body = json::to_json(payload);
  request.timeout_seconds = timeout;
  try {
    return net::send(request);
  } catch (const net::NetworkError& e) {
    // A break after the answer began is no reachability problem; it stays unexpected.
    if (e.answered()) throw std::runtime_error(e.what());
    // Only a failure before any answer counts as unreachable; this message names the URL the
    // request went to.
    throw UserError("Broker Hub is not reachable at " + url + ": " + e.what());
  }
}

// The hub may quote what it was sent; the key must not reach a message even then.
std::string without_key(std::string message, const std::string& key) {
  if (key.empty()) return message;
  // Each search restarts 8 characters past the replacement, which is the mask's length, so the
  // mask itself is never rescanned; e.g. key "abc" in "abc-abc" gives "********-********".
  for (size_t at = message.find(key); at != std::string::npos; at = message.find(key, at + 8))
    message.replace(at, key.size(), "********");
  return message;
}

json::Value checked_hub_answer(const std::string& url, const json::Value& payload,
                               double timeout_seconds) {
  const net::HttpAnswer answer = post_to_hub(url, payload, timeout_seconds);
  // Any status from 400 up is a rejection, checked before the body is parsed, so error pages need
  // not be JSON.
  if (answer.status >= 400)
    throw UserError("Broker Hub rejected the request (" + json::format_int(answer.status) +
                    "): " + rejection_detail(answer));
  json::Value result = json::parse(answer.body);
  if (!result.is_object()) throw UserError("Broker Hub returned an invalid response.");
  // A successful status can still report failure in the status field, which is compared
  // case-insensitively.
  if (json::to_lower_ascii(json::text_of(result["status"])) == "error") {
    std::string message = json::field_text(result, "message");
    if (message.empty()) message = json::field_text(result, "error", "Broker request failed.");
    throw UserError(message);
  }
  return result;
}

}  // namespace

std::string clean_service_url(const json::Value& value) {
  const std::string given = json::text_of(value);
  // Only truly empty text selects the local default hub; trimming happens after that choice, so a
  // value of spaces alone trims to empty and is then refused.
  std::string text(json::trim(given.empty() ? DEFAULT_HUB_URL : std::string_view(given)));
  while (!text.empty() && text.back() == '/') text.pop_back();
  const std::optional<net::UrlParts> url = net::parse_url(text);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty())
    throw UserError("Broker Hub URL must start with http:// or https://");
  if (url->has_credentials) throw UserError("Do not put credentials inside the Broker Hub URL.");
  return text;
}

json::Value post_json_url(const std::string& url, const json::Value& payload,
                          double timeout_seconds) {
  try {
    return checked_hub_answer(url, payload, timeout_seconds);
  } catch (const UserError& e) {
    // Only UserError messages are masked; the key is read from the payload's "apikey" field, and
    // an empty key leaves the text as it is.
    throw UserError(without_key(e.what(), json::text_of(payload["apikey"])));
  }
}

HubAccess openalgo_payload(const json::Value& body) {
  std::string base = clean_service_url(body["baseUrl"]);
  // The key is trimmed before the empty check, so whitespace alone counts as missing.
  const std::string key(json::trim(json::text_of(body["apiKey"])));
  if (key.empty()) throw UserError("OpenAlgo API key is required.");
  // The payload starts with the key alone; callers copy it and add their own fields.
  return {std::move(base), json::Value{{"apikey", key}}};
}

std::string clean_hub_symbol(const json::Value& value) {
  // E.g. " nifty 50" becomes "NIFTY50": letters are uppercased and the spaces dropped; 80 is the
  // length limit passed on.
  return json::keep_chars(json::to_upper_ascii(json::text_of(value)), symbol_char, 80);
}

std::string clean_hub_exchange(const json::Value& value) {
  // Exchanges get a length limit of 12.
  return json::keep_chars(json::to_upper_ascii(json::text_of(value)), exchange_char, 12);
}
