/*
 * Posts gzip-compressed JSON to the remote service and turns every outcome into parsed JSON or a
 * ServerError. server_url picks the base URL, and server_post builds the request, sends it once,
 * and reads the reply. A status of 400 or more becomes a refusal carrying the service's message
 * and error code, or a generic message that names the status. Network failures and gzip failures
 * become the caller's offline message with the code "OFFLINE".
 */
#include "remote/server_client.hpp"

#include <cstdlib>

#include "host/app_info.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/number_format.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"
#include "net/gzip.hpp"
#include "net/http_client.hpp"

namespace {

// Level 5 is the gzip level used for every request body.
constexpr int COMPRESSION_LEVEL = 5;

std::string decoded_body(const net::HttpAnswer& answer) {
  const std::string* encoding = answer.header("Content-Encoding");
  // Only an exact "gzip" encoding is decoded; any other body is taken as it came.
  return (encoding && *encoding == "gzip") ? net::gunzip(answer.body) : answer.body;
}

// The service's error body, or the empty object when it is unreadable or no object.
json::Value error_body(const net::HttpAnswer& answer) {
  // Any failure while decoding or parsing gives an empty object, so a refusal is still reported
  // with the generic message.
  try {
    json::Value body = json::parse(decoded_body(answer));
    return body.is_object() ? body : json::Value::object();
  } catch (const std::exception&) {
    return json::Value::object();
  }
}

ServerError refusal(const net::HttpAnswer& answer) {
  const json::Value body = error_body(answer);
  std::string message = json::field_text(body, "message");
  if (message.empty())
    message = "Velmora server ne request mana kar di (" + json::format_int(answer.status) + ").";
  return ServerError(message, json::field_text(body, "error"));
}

}  // namespace

std::string server_url() {
  const char* configured = std::getenv("VELMORA_SERVER");
  std::string url = (configured && *configured) ? configured : DEFAULT_SERVER_URL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

json::Value server_post(const std::string& path, const json::Value& payload, double timeout_seconds,
                        const std::string& offline_message) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = server_url() + path;
  request.headers = {{"Content-Type", "application/json"},
                     {"Content-Encoding", "gzip"},
                     {"Accept-Encoding", "gzip"},
                     {"User-Agent", std::string("Velmora/") + APP_VERSION}};
  // The payload is serialised to JSON and then compressed, matching the Content-Encoding header
  // above.
  request.body = net::gzip_compress(json::to_json(payload), COMPRESSION_LEVEL);
  request.timeout_seconds = timeout_seconds;
  std::string body;
  try {
    const net::HttpAnswer answer = net::send(request);
    // The refusal is thrown inside the try block; only NetworkError and GzipError are turned into
    // offline errors below.
    if (answer.status >= 400) throw refusal(answer);
    body = decoded_body(answer);
  } catch (const net::NetworkError&) {
    throw ServerError(offline_message, "OFFLINE");
  } catch (const net::GzipError&) {
    throw ServerError(offline_message, "OFFLINE");
  }
  // Parsing happens outside the try block, so a malformed success body raises the parser's error
  // rather than the offline message.
  return json::parse(body);
}
