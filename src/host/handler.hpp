#pragma once

#include "host/http_message.hpp"
#include "host/routes.hpp"
#include "json/value.hpp"

// Serves one connection's request: GET routes and static files, POST routes with their guards,
// and the one mapping of failures to statuses.
class Handler {
 public:
  Handler(const ServiceContext& context, BodyReader read_body)
      : context_(context), read_body_(std::move(read_body)) {}

  HttpResponse handle(const HttpRequest& request);
  HttpResponse do_GET(const HttpRequest& request);
  HttpResponse do_HEAD(const HttpRequest& request);
  HttpResponse do_POST(const HttpRequest& request);

  // The request body as JSON: Content-Length above MAX_BODY_BYTES is refused before reading;
  // an empty body reads as {}.
  json::Value read_json(const HttpRequest& request);

  static constexpr size_t MAX_BODY_BYTES = 32000000;

 private:
  HttpResponse run_post(const HttpRequest& request);

  const ServiceContext& context_;
  BodyReader read_body_;
};

// Thrown when the client stopped sending before its body was complete: nobody is left to answer.
struct ClientGone {};
