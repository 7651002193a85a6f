/*
 * Dispatches one HTTP request. Except on trading routes, handle applies the loopback guard before
 * dispatching by method: GET goes to the registered GET routes or static files, HEAD to static
 * files with the body dropped, and POST to the POST routes after reading a JSON body. Trading
 * routes check their own guard once matched. POST failures become JSON responses: user errors 400
 * and other exceptions 500, while a vanished client is rethrown.
 */
#include "host/handler.hpp"

#include <charconv>
#include <exception>

#include "host/json_response.hpp"
#include "host/request_guard.hpp"
#include "host/static_files.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/parser.hpp"

namespace {

// The trading routes keep their own, stricter guard and its message.
bool has_trade_guard(const HttpRequest& request) {
  if (request.method == "GET") {
    // GET routes match on the path without its query, but POST routes match the whole target, so a
    // POST target with a query string matches no route.
    const std::string_view path = split_target(request.target).first;
    for (const GetRoute& route : get_routes())
      if (route.path == path) return route.guard == Guard::Trade;
  }
  if (request.method != "POST") return false;
  for (const PostRoute& route : post_routes())
    if (route.target == request.target) return route.guard == Guard::Trade;
  return false;
}

}  // namespace

HttpResponse Handler::handle(const HttpRequest& request) {
  // Trade-guarded routes skip the loopback check here; do_GET and run_post apply the trade guard
  // instead.
  if (!has_trade_guard(request) && !passes_loopback_guard(request))
    return json_error(403, LOOPBACK_GUARD_MESSAGE);
  if (request.method == "GET") return do_GET(request);
  if (request.method == "HEAD") return do_HEAD(request);
  if (request.method == "POST") return do_POST(request);
  // Methods other than GET, HEAD and POST get 501, but only after passing the loopback guard.
  return html_error(501, "Unsupported method ('" + request.method + "')");
}

HttpResponse Handler::do_GET(const HttpRequest& request) {
  const auto [path, query] = split_target(request.target);
  for (const GetRoute& route : get_routes()) {
    if (route.path != path) continue;
    if (route.guard == Guard::Trade && !passes_trade_guard(request))
      return json_error(403, TRADE_GUARD_MESSAGE);
    return route.run(QueryString(query), context_);
  }
  // Unmatched GET paths fall through to static files.
  return serve_static(context_.static_folder, request);
}

HttpResponse Handler::do_HEAD(const HttpRequest& request) {
  // HEAD never reaches the routes, so a HEAD on an API path is answered as a static file request.
  HttpResponse r = serve_static(context_.static_folder, request);
  r.omit_body = true;
  return r;
}

json::Value Handler::read_json(const HttpRequest& request) {
  size_t length = 0;
  // Without a Content-Length header the length stays 0 and the body becomes an empty object.
  if (const std::string* header = request.header("Content-Length")) {
    const std::string_view text = json::trim(*header);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec == std::errc::result_out_of_range) throw UserError("Payload too large");
    // Rejects an empty value, a sign (including '+') and trailing text such as "12 x".
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
      throw UserError("Content-Length must be a whole number of bytes.");
  }
  // The size is checked before reading, so an oversized body is never read.
  if (length > MAX_BODY_BYTES) throw UserError("Payload too large");
  if (length == 0) return json::Value::object();
  std::string body;
  if (!read_body_(length, body)) throw ClientGone{};
  return json::parse(body);
}

HttpResponse Handler::run_post(const HttpRequest& request) {
  // The body is read and parsed before route matching, so a parse error on an unknown target
  // surfaces through do_POST's handlers rather than as 404.
  const json::Value body = read_json(request);
  for (const PostRoute& route : post_routes()) {
    if (route.target != request.target) continue;
    if (route.guard == Guard::Trade && !passes_trade_guard(request))
      return json_error(403, TRADE_GUARD_MESSAGE);
    // A route whose operation is not part of this build still keeps its guard.
    if (!route.run) break;
    return json_response(route.run(body));
  }
  return json_error(404, "Not found");
}

HttpResponse Handler::do_POST(const HttpRequest& request) {
  try {
    return run_post(request);
  } catch (const ClientGone&) {
    // Rethrown so the caller can handle the lost connection instead of writing a response.
    throw;
  } catch (const UserError& e) {
    return json_error(400, e.what());
  } catch (const std::exception& e) {
    return json_error(500, std::string("Unexpected server error: ") + e.what());
  }
}
