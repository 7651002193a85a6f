#pragma once

#include "host/http_message.hpp"
#include "json/value.hpp"

// One complete JSON answer: compact, plain-ASCII body; Content-Type, Content-Length and
// Cache-Control in that order. Throws NonFiniteNumber before anything is built.
HttpResponse json_response(const json::Value& payload, int status = 200);
HttpResponse json_error(int status, std::string_view message);
