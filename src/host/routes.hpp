#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "host/http_message.hpp"
#include "host/query_string.hpp"
#include "json/value.hpp"

// What a route may know about the running program.
struct ServiceContext {
  std::filesystem::path program_folder;
  std::filesystem::path static_folder;
  bool frozen = false;  // packaged build
};

// A GET route answers the whole response itself: some map their own failures (the demo market
// answers 400, the crypto history 502).
using GetOperation = std::function<HttpResponse(const QueryString&, const ServiceContext&)>;
// A POST route takes the whole parsed body and returns the answer object.
using PostOperation = std::function<json::Value(const json::Value& body)>;

enum class Guard { Loopback, Trade };

struct GetRoute {
  std::string_view path;
  GetOperation run;
  Guard guard = Guard::Loopback;
};

struct PostRoute {
  std::string_view target;
  Guard guard;
  PostOperation run;
};

// The route tables, in matching order.
const std::vector<GetRoute>& get_routes();
const std::vector<PostRoute>& post_routes();
