/*
 * Builds JSON answers: json_error wraps its message as {"error": message}, and each body is
 * no-store with Content-Length counting the written bytes.
 */
#include "host/json_response.hpp"

#include "json/writer.hpp"

HttpResponse json_response(const json::Value& payload, int status) {
  HttpResponse r;
  r.status = status;
  r.body = json::to_json(payload);
  r.headers = {{"Content-Type", "application/json; charset=utf-8"},
               {"Content-Length", std::to_string(r.body.size())},
               {"Cache-Control", "no-store"}};
  return r;
}

HttpResponse json_error(int status, std::string_view message) {
  return json_response(json::Value{{"error", json::Value(message)}}, status);
}
